import type { MentionUser } from '../../widgets/text/pieces';
import type { ChatMessage } from './messageRules';

export interface SenderNames {
  /** The list the names were gathered from. */
  from: readonly ChatMessage[];
  names: Map<string, MentionUser>;
}

function add(names: Map<string, MentionUser>, u: ChatMessage['sender'] | undefined): void {
  if (u && u.id && !names.has(u.id)) names.set(u.id, { username: u.username, displayName: u.displayName });
}

function gather(messages: readonly ChatMessage[], names: Map<string, MentionUser>, from: number): void {
  for (let i = from; i < messages.length; i++) add(names, messages[i]!.sender);
  for (let i = from; i < messages.length; i++) add(names, messages[i]!.replyTo?.sender);
}

/**
 * The senders of the loaded messages and of the messages they answer, first seen first. A list that only grew at
 * its end (a new message) adds the new messages' senders to the last result instead of walking thousands of rows
 * again; any other change gathers them anew.
 */
export function loadedSenders(messages: readonly ChatMessage[], last: SenderNames | null): SenderNames {
  const before = last?.from;
  let grewAtEnd = Boolean(before) && before!.length <= messages.length;
  for (let i = 0; grewAtEnd && i < before!.length; i++) if (before![i] !== messages[i]) grewAtEnd = false;
  if (!grewAtEnd) {
    const names = new Map<string, MentionUser>();
    gather(messages, names, 0);
    return { from: messages, names };
  }
  if (before!.length === messages.length) return { from: messages, names: last!.names };
  const names = new Map(last!.names);
  gather(messages, names, before!.length);
  return { from: messages, names };
}
