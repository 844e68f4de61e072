import type { AttachmentFields, Delivery, Reaction, ReplyCopy, User } from '../../core/api/records';
import { parseTime } from '../../ui/dates';

/** What a conversation screen needs of a message, direct or group. */
export interface ChatMessage extends AttachmentFields {
  id: string;
  clientId?: string | null;
  senderId: string;
  sender?: User;
  content: string;
  createdAt: string;
  editedAt?: string | null;
  deletedAt?: string | null;
  replyToId?: string | null;
  replyTo?: ReplyCopy | null;
  reactions?: Reaction[];
  pinned?: boolean;
  delivery?: Delivery;
  fileKey?: string | null;
}

export const PENDING_PREFIX = 'pending:';
export const isPending = (m: ChatMessage) => m.id.startsWith(PENDING_PREFIX);

const timeOf = (m: { createdAt: string }) => parseTime(m.createdAt) ?? 0;

/**
 * Puts a message that came as an acknowledgement or an event into the list: it replaces the first entry with its
 * id (or its client id), keeping `read`; later copies go; without a match it is appended.
 */
export function mergeMessage<M extends ChatMessage>(list: M[], m: M): M[] {
  const same = (entry: M) => entry.id === m.id || (Boolean(m.clientId) && entry.clientId === m.clientId);
  // Thousands of loaded messages: look first, then copy once. Nearly always the message is new or has one copy.
  let at = -1;
  for (let i = 0; i < list.length; i++) {
    if (!same(list[i]!)) continue;
    if (at >= 0) return mergeIntoCopies(list, m, same);
    at = i;
  }
  const out = list.slice();
  if (at < 0) out.push({ ...m, delivery: 'sent' });
  else out[at] = merged(m, list[at]!);
  return out;
}

/** Several copies of one message (a pending one and the service's echo both kept): the first takes it, the rest go. */
function mergeIntoCopies<M extends ChatMessage>(list: M[], m: M, same: (entry: M) => boolean): M[] {
  let replaced = false;
  const out: M[] = [];
  for (const entry of list) {
    if (!same(entry)) out.push(entry);
    else if (!replaced) {
      replaced = true;
      out.push(merged(m, entry));
    }
  }
  return out;
}

const merged = <M extends ChatMessage>(m: M, entry: M): M => ({ ...m, delivery: entry.delivery === 'read' ? 'read' : 'sent' });

/** Delivery of loaded messages: the user's own up to the peer's read time are `read`, all else `sent`. */
export function withDelivery<M extends ChatMessage>(list: M[], myId: string, peerReadAt: string | null | undefined): M[] {
  const readAt = parseTime(peerReadAt);
  return list.map((m) => ({
    ...m,
    delivery: m.senderId === myId && readAt !== null && timeOf(m) <= readAt ? 'read' : 'sent',
  }));
}

/** The peer read up to `at`: the user's own delivered messages up to then become `read`. */
export function markReadUpTo<M extends ChatMessage>(list: M[], myId: string, at: string): M[] {
  const limit = parseTime(at);
  if (limit === null) return list;
  let changed = false;
  const out = list.map((m) => {
    if (m.senderId !== myId || m.delivery !== 'sent' || timeOf(m) > limit) return m;
    changed = true;
    return { ...m, delivery: 'read' as const };
  });
  return changed ? out : list;
}

/** An older page goes in front; messages already loaded are not repeated. */
export function prependOlder<M extends ChatMessage>(list: M[], older: M[]): M[] {
  const have = new Set(list.map((m) => m.id));
  const fresh = older.filter((m) => !have.has(m.id));
  return fresh.length ? [...fresh, ...list] : list;
}

const differs = (a: ChatMessage, b: ChatMessage) =>
  a.content !== b.content || (a.editedAt ?? null) !== (b.editedAt ?? null) || (a.deletedAt ?? null) !== (b.deletedAt ?? null);

const hasReactions = (m: ChatMessage) => Array.isArray(m.reactions) && m.reactions.length > 0;

/**
 * The first page of a conversation, keeping what arrived while it loaded: messages sent (pending or failed) or
 * received before the page came that the page does not hold yet.
 */
export function firstPageWith<M extends ChatMessage>(list: M[], page: M[]): M[] {
  const ids = new Set(page.map((m) => m.id));
  const clientIds = new Set(page.flatMap((m) => (m.clientId ? [m.clientId] : [])));
  const early = list.filter((m) => !ids.has(m.id) && !(m.clientId && clientIds.has(m.clientId)));
  if (early.length === 0) return page;
  return [...page, ...early].sort((a, b) => timeOf(a) - timeOf(b));
}

/**
 * After a reconnection: when the newest page shows an edit, a deletion or a message not loaded, the loaded copies
 * are replaced by the fresh ones and the new ones added, in time order. Otherwise the very same list comes back.
 */
export function resyncWith<M extends ChatMessage>(list: M[], page: M[]): M[] {
  const byId = new Map(page.map((m) => [m.id, m]));
  const byClientId = new Map(page.flatMap((m) => (m.clientId ? [[m.clientId, m] as const] : [])));
  // A copy sent before the drop (pending, or marked failed when its acknowledgement was lost) is the same message
  // as the page's one with its client id, exactly as the first page matches them.
  const freshOf = (m: M) => byId.get(m.id) ?? (m.clientId ? byClientId.get(m.clientId) : undefined);
  const matched = new Set<string>();
  for (const m of list) {
    const fresh = freshOf(m);
    if (fresh) matched.add(fresh.id);
  }
  const changed =
    list.some((m) => {
      const fresh = freshOf(m);
      return fresh !== undefined && (fresh.id !== m.id || differs(m, fresh));
    }) || page.some((m) => !matched.has(m.id));
  if (!changed) return list;
  const placed = new Set<string>();
  const merged: M[] = [];
  for (const m of list) {
    const fresh = freshOf(m);
    if (!fresh) merged.push(m);
    else if (!placed.has(fresh.id)) {
      placed.add(fresh.id);
      const reactions = hasReactions(fresh) ? fresh.reactions : m.reactions;
      const delivery = m.delivery === 'read' ? 'read' : fresh.delivery;
      merged.push({ ...fresh, reactions, delivery });
    }
  }
  for (const m of page) if (!matched.has(m.id)) merged.push(m);
  return merged.sort((a, b) => timeOf(a) - timeOf(b));
}

export function replySnapshot(m: ChatMessage): ReplyCopy {
  return {
    id: m.id,
    content: m.content,
    senderId: m.senderId,
    sender: m.sender,
    attachmentUrl: m.attachmentUrl ?? null,
    attachmentName: m.attachmentName ?? null,
    attachmentType: m.attachmentType ?? null,
    editedAt: m.editedAt ?? null,
    deletedAt: m.deletedAt ?? null,
  };
}

/**
 * An edited, deleted or re-pinned message: the entry is replaced (keeping its reactions when the update has none,
 * and keeping `read`), and every quote of it follows.
 */
export function applyUpdate<M extends ChatMessage>(list: M[], m: M): M[] {
  const snapshot = replySnapshot(m);
  return list.map((entry) => {
    if (entry.id === m.id) {
      return {
        ...m,
        reactions: Array.isArray(m.reactions) ? m.reactions : entry.reactions,
        delivery: entry.delivery === 'read' ? 'read' : (m.delivery ?? entry.delivery ?? 'sent'),
      };
    }
    if (entry.replyToId === m.id || entry.replyTo?.id === m.id) return { ...entry, replyTo: snapshot };
    return entry;
  });
}

export function setReactions<M extends ChatMessage>(list: M[], messageId: string, reactions: Reaction[]): M[] {
  return list.map((m) => (m.id === messageId ? { ...m, reactions } : m));
}

export function replaceById<M extends ChatMessage>(list: M[], m: M): M[] {
  return list.map((entry) => (entry.id === m.id ? { ...m, reactions: m.reactions ?? entry.reactions } : entry));
}

/**
 * The pinned list after an update: a deleted or unpinned message leaves it, a newly pinned one joins it in time
 * order (the peer or another device pinned it), any other takes the new copy.
 */
export function pinnedAfterUpdate<M extends ChatMessage>(pinned: M[], m: M): M[] {
  if (m.deletedAt || m.pinned === false) return pinned.some((p) => p.id === m.id) ? pinned.filter((p) => p.id !== m.id) : pinned;
  if (m.pinned === true && !pinned.some((p) => p.id === m.id)) return [...pinned, m].sort((a, b) => timeOf(a) - timeOf(b));
  return pinned.map((p) => (p.id === m.id ? { ...m, reactions: Array.isArray(m.reactions) ? m.reactions : p.reactions } : p));
}

export interface QuotedMessage {
  content?: string | null;
  deletedAt?: string | null;
  attachmentName?: string | null;
  attachmentType?: string | null;
}

/** The line that stands for an answered message in a quote or the reply banner. */
export function quoteText(m: QuotedMessage): string {
  if (m.deletedAt) return 'Сообщение удалено';
  if (m.content) return m.content;
  if (m.attachmentName) return `📎 ${m.attachmentName}`;
  return 'Вложение';
}

/** The same line in a group: a voice message by name, any other attachment by its bare name. */
export function groupQuoteText(m: QuotedMessage): string {
  if (m.deletedAt) return 'Сообщение удалено';
  if (m.content) return m.content;
  if (m.attachmentType?.startsWith('audio/')) return 'Голосовое сообщение';
  if (m.attachmentName) return m.attachmentName;
  return 'Вложение';
}

/** The attachment of a message as an upload descriptor, when all four of its parts are known. */
export function attachmentOf(m: AttachmentFields): { url: string; name: string; type: string; size: number } | null {
  const { attachmentUrl: url, attachmentName: name, attachmentType: type, attachmentSize: size } = m;
  if (!url || !name || !type || typeof size !== 'number') return null;
  return { url, name, type, size };
}

export const MENU_WIDTH_ROOM = 238;
export const MENU_HEIGHT_ROOM = 248;

/** Where the context menu opens: at the pointer, at least 8 px in from the left and top, and room kept to the right and below. */
export function menuPosition(x: number, y: number, windowWidth: number, windowHeight: number): { left: number; top: number } {
  return {
    left: Math.max(8, Math.min(x, windowWidth - MENU_WIDTH_ROOM)),
    top: Math.max(8, Math.min(y, windowHeight - MENU_HEIGHT_ROOM)),
  };
}

export interface OutgoingMessage {
  text: string;
  replyTo: ChatMessage | null;
  attachment: { url: string; name: string; type: string; size: number } | null;
  fileKey: string | null;
}

/** A finished upload as a message carries it. */
export interface ReadyFile {
  attachment: { url: string; name: string; type: string; size: number };
  fileKey: string | null;
}

/** One message per attachment, in order: the first carries the text and the reply; without attachments, one message. */
export function planSubmit(draft: string, replyTo: ChatMessage | null, files: ReadyFile[]): OutgoingMessage[] {
  if (files.length === 0) {
    return draft.trim() ? [{ text: draft, replyTo, attachment: null, fileKey: null }] : [];
  }
  return files.map((f, i) => ({
    text: i === 0 ? draft : '',
    replyTo: i === 0 ? replyTo : null,
    attachment: { url: f.attachment.url, name: f.attachment.name, type: f.attachment.type, size: f.attachment.size },
    fileKey: f.fileKey,
  }));
}

/** The counter on the scroll-down button. */
export const unseenLabel = (n: number) => (n > 9 ? '9+' : String(n));
