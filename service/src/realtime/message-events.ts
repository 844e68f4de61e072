import type { Socket } from 'socket.io';
import type { Db } from '../db/open.js';
import type { Hub } from './hub.js';
import type { Uploads } from '../store/files.js';
import { handle, type Answer } from './handler.js';
import { badRequest, forbidden, notFound } from '../http/errors.js';
import { isPlainObject } from '../http/validate.js';
import {
  deleteMessage,
  editMessage,
  messageById,
  messageTexts,
  parseEmoji,
  reactionsOf,
  toggleReaction,
  wireMessage,
  type MessageKind,
  type MessageRow,
} from '../store/messages.js';

const CLIENT_ID_MAX = 100;

/** What tells one kind of conversation apart on the socket: its events' names, its length limit and who sees a message. */
export interface ConversationEvents {
  kind: MessageKind;
  /** The events' common start, as in `dm_edit` or `group_dm_edit`. */
  prefix: string;
  contentMax: number;
  /** Whether the user is one of the message's conversation. */
  sees: (db: Db, row: MessageRow, userId: string) => boolean;
  /** Everyone the message goes out to, the sender included. */
  viewers: (db: Db, row: MessageRow) => Iterable<string>;
  /** Refuses a change the user may not make to the conversation now (a block between the two of a pair). */
  mayChange?: (db: Db, row: MessageRow, userId: string) => void;
}

/** A message's text: absent is empty; anything but a string, or a longer one, is refused. */
export function messageContent(value: unknown, max: number): string {
  if (value === undefined || value === null) return '';
  if (typeof value !== 'string') throw badRequest(messageTexts.badPayload);
  if (value.length > max) throw badRequest(messageTexts.tooLong);
  return value;
}

/** A client or reply id that may be left out; a wrong one is refused with `wrong`. */
export function optionalId(value: unknown, wrong: string): string | null {
  if (value === undefined || value === null || value === '') return null;
  if (typeof value !== 'string' || value.length > CLIENT_ID_MAX) throw badRequest(wrong);
  return value;
}

/** Sends a message to everyone who sees it, on all their devices, each with their own reactions. */
export function pushMessage(db: Db, hub: Hub, c: ConversationEvents, event: string, row: MessageRow): void {
  for (const viewer of c.viewers(db, row)) hub.toUser(viewer, event, wireMessage(db, c.kind, row, viewer));
}

/** Tells everyone who sees the message its new state, and answers the user who changed it with the same. */
export function messageChanged(db: Db, hub: Hub, c: ConversationEvents, userId: string, id: string): Answer {
  const row = messageById(db, c.kind, id)!;
  pushMessage(db, hub, c, `${c.prefix}_message_updated`, row);
  return { ok: true, message: wireMessage(db, c.kind, row, userId) };
}

/** A message of one of the user's conversations; any other is "not found", as if it did not exist. */
function visibleMessage(db: Db, c: ConversationEvents, userId: string, messageId: unknown): MessageRow {
  const row = messageById(db, c.kind, messageId);
  if (!row || !c.sees(db, row, userId)) throw notFound(messageTexts.notFound);
  return row;
}

/** A visible message that is not deleted. */
export function liveMessage(db: Db, c: ConversationEvents, userId: string, messageId: unknown): MessageRow {
  const row = visibleMessage(db, c, userId, messageId);
  if (row.deleted_at) throw badRequest(messageTexts.deleted);
  return row;
}

function ownMessage(db: Db, c: ConversationEvents, userId: string, messageId: unknown): MessageRow {
  const row = visibleMessage(db, c, userId, messageId);
  if (row.sender_id !== userId) throw forbidden(messageTexts.notYours);
  if (row.deleted_at) throw badRequest(messageTexts.deleted);
  return row;
}

/** Editing and deleting one's own messages and toggling reactions, alike in every kind of conversation. */
export function messageChangeEvents(socket: Socket, db: Db, hub: Hub, userId: string, uploads: Uploads, c: ConversationEvents): void {
  const updated = (row: MessageRow) => messageChanged(db, hub, c, userId, row.id);

  handle(socket, `${c.prefix}_edit`, (payload) => {
    if (!isPlainObject(payload)) throw badRequest(messageTexts.badPayload);
    const row = ownMessage(db, c, userId, payload.messageId);
    c.mayChange?.(db, row, userId);
    const text = messageContent(payload.content, c.contentMax);
    if (text.trim() === '' && !row.attachment_url) throw badRequest(messageTexts.empty);
    editMessage(db, c.kind, row.id, text);
    return updated(row);
  });

  handle(socket, `${c.prefix}_delete`, (payload) => {
    if (!isPlainObject(payload)) throw badRequest(messageTexts.badPayload);
    const row = ownMessage(db, c, userId, payload.messageId);
    deleteMessage(db, uploads, c.kind, row.id);
    return updated(row);
  });

  handle(socket, `${c.prefix}_reaction_toggle`, (payload) => {
    if (!isPlainObject(payload)) throw badRequest(messageTexts.badPayload);
    const row = liveMessage(db, c, userId, payload.messageId);
    c.mayChange?.(db, row, userId);
    toggleReaction(db, c.kind, row.id, userId, parseEmoji(payload.emoji));
    for (const viewer of c.viewers(db, row)) {
      hub.toUser(viewer, `${c.prefix}_reactions_updated`, { messageId: row.id, reactions: reactionsOf(db, c.kind, row.id, viewer) });
    }
    return { ok: true, messageId: row.id, reactions: reactionsOf(db, c.kind, row.id, userId) };
  });
}
