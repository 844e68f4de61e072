// Storage and wire form shared by direct and group messages; the two tables have the same columns.
import type { Db } from '../db/open.js';
import { badRequest } from '../http/errors.js';
import { isPlainObject, uploadUrlPattern } from '../http/validate.js';
import { newId, nowIso } from '../util/ids.js';
import { publicUsers, type PublicUser } from './users.js';
import { storedNameOf, type Uploads } from './files.js';

export type MessageKind = 'dm' | 'group';
/** What a reaction can be attached to: a message, or a post of a discussion. */
export type ReactionKind = MessageKind | 'post';

const TABLES: Record<MessageKind, string> = { dm: 'dm_messages', group: 'group_messages' };
export const tableOf = (kind: MessageKind): string => TABLES[kind];

export interface MessageRow {
  seq: number;
  id: string;
  client_id: string | null;
  sender_id: string;
  recipient_id?: string;
  group_id?: string;
  content: string;
  created_at: string;
  edited_at: string | null;
  deleted_at: string | null;
  attachment_url: string | null;
  attachment_name: string | null;
  attachment_type: string | null;
  attachment_size: number | null;
  reply_to_id: string | null;
  pinned: number;
}

export interface Attachment {
  url: string;
  name: string;
  type: string;
  size: number;
}

export interface Reaction {
  emoji: string;
  count: number;
  mine: boolean;
}

export const messageTexts = {
  badPayload: 'Некорректные данные',
  empty: 'Пустое сообщение',
  tooLong: 'Сообщение слишком длинное',
  badAttachment: 'Некорректное вложение',
  notFound: 'Сообщение не найдено',
  notYours: 'Можно изменять только свои сообщения',
  deleted: 'Сообщение удалено',
  badEmoji: 'Некорректная реакция',
  badReply: 'Сообщение для ответа не найдено',
  tooManyReactions: 'Больше реакций на это сообщение поставить нельзя',
} as const;

/** Distinct emoji on one message, and emoji one user may put on it. */
export const REACTION_LIMITS = { perMessage: 20, perUser: 5 } as const;

/**
 * The upload descriptor a sender passes on; only files this service stored and the sender may read are
 * accepted. Name, type and size are the stored upload's: a sender cannot dress one file up as another.
 */
export function parseAttachment(uploads: Uploads, senderId: string, value: unknown): Attachment | undefined {
  if (value === undefined || value === null) return undefined;
  if (!isPlainObject(value)) throw badRequest(messageTexts.badAttachment);
  const { url } = value;
  if (typeof url !== 'string' || !uploadUrlPattern.test(url)) throw badRequest(messageTexts.badAttachment);
  const file = uploads.readable(senderId, storedNameOf(url));
  if (!file) throw badRequest(messageTexts.badAttachment);
  return { url, name: file.original_name, type: file.mime, size: file.size };
}

export function parseEmoji(value: unknown): string {
  if (typeof value !== 'string' || value.trim() === '' || value.length > 32) throw badRequest(messageTexts.badEmoji);
  return value;
}

export function messageById(db: Db, kind: MessageKind, id: unknown): MessageRow | undefined {
  if (typeof id !== 'string' || id.length > 100) return undefined;
  return db.prepare(`SELECT * FROM ${tableOf(kind)} WHERE id = ?`).get(id) as MessageRow | undefined;
}

export function messageByClientId(db: Db, kind: MessageKind, senderId: string, clientId: string): MessageRow | undefined {
  return db.prepare(`SELECT * FROM ${tableOf(kind)} WHERE sender_id = ? AND client_id = ?`).get(senderId, clientId) as
    | MessageRow
    | undefined;
}

export interface NewMessage {
  clientId: string | null;
  senderId: string;
  recipientId?: string;
  groupId?: string;
  content: string;
  attachment?: Attachment;
  replyToId: string | null;
}

export function insertMessage(db: Db, kind: MessageKind, m: NewMessage): MessageRow {
  const id = newId();
  const target = kind === 'dm' ? 'recipient_id' : 'group_id';
  db.prepare(
    `INSERT INTO ${tableOf(kind)} (id, client_id, sender_id, ${target}, content, created_at,
       attachment_url, attachment_name, attachment_type, attachment_size, reply_to_id)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  ).run(
    id,
    m.clientId,
    m.senderId,
    kind === 'dm' ? m.recipientId : m.groupId,
    m.content,
    nowIso(),
    m.attachment?.url ?? null,
    m.attachment?.name ?? null,
    m.attachment?.type ?? null,
    m.attachment?.size ?? null,
    m.replyToId,
  );
  return messageById(db, kind, id)!;
}

export function editMessage(db: Db, kind: MessageKind, id: string, content: string): void {
  db.prepare(`UPDATE ${tableOf(kind)} SET content = ?, edited_at = ? WHERE id = ?`).run(content, nowIso(), id);
}

/** Deletion leaves a stub: the text and the file go, the place in the history stays. One transaction. */
export function deleteMessage(db: Db, uploads: Uploads, kind: MessageKind, id: string): void {
  uploads.releasing((release) => {
    release(messageById(db, kind, id)?.attachment_url);
    db.prepare(
    `UPDATE ${tableOf(kind)} SET content = '', deleted_at = ?, attachment_url = NULL, attachment_name = NULL,
       attachment_type = NULL, attachment_size = NULL, pinned = 0 WHERE id = ?`,
    ).run(nowIso(), id);
    db.prepare('DELETE FROM reactions WHERE kind = ? AND message_id = ?').run(kind, id);
  });
}

/** Sets the pin to the wanted value when the client states one (a repeat changes nothing); flips it otherwise. */
export function togglePinned(db: Db, kind: MessageKind, id: string, wanted?: unknown): boolean {
  if (typeof wanted === 'boolean') db.prepare(`UPDATE ${tableOf(kind)} SET pinned = ? WHERE id = ?`).run(wanted ? 1 : 0, id);
  else db.prepare(`UPDATE ${tableOf(kind)} SET pinned = 1 - pinned WHERE id = ?`).run(id);
  return messageById(db, kind, id)!.pinned === 1;
}

export function toggleReaction(db: Db, kind: ReactionKind, messageId: string, userId: string, emoji: string): void {
  const removed = db
    .prepare('DELETE FROM reactions WHERE kind = ? AND message_id = ? AND user_id = ? AND emoji = ?')
    .run(kind, messageId, userId, emoji);
  if (removed.changes > 0) return;
  const counts = db
    .prepare(
      `SELECT COUNT(DISTINCT emoji) AS kinds, COUNT(DISTINCT emoji) FILTER (WHERE emoji = ?) AS known,
         COUNT(*) FILTER (WHERE user_id = ?) AS mine
       FROM reactions WHERE kind = ? AND message_id = ?`,
    )
    .get(emoji, userId, kind, messageId) as { kinds: number; known: number; mine: number };
  // Taking one's reaction away is always possible; adding stops at a size every viewer can still take in.
  if (counts.mine >= REACTION_LIMITS.perUser || (counts.known === 0 && counts.kinds >= REACTION_LIMITS.perMessage)) {
    throw badRequest(messageTexts.tooManyReactions);
  }
  db.prepare(
    `INSERT INTO reactions (kind, message_id, user_id, emoji, created_seq)
     VALUES (?, ?, ?, ?, (SELECT COALESCE(MAX(created_seq), 0) + 1 FROM reactions))`,
  ).run(kind, messageId, userId, emoji);
}

/** Reactions in the order their emoji first appeared; `mine` is from the viewer's side. */
export function reactionsOf(db: Db, kind: ReactionKind, messageId: string, viewerId: string): Reaction[] {
  const rows = db
    .prepare(
      `SELECT emoji, COUNT(*) AS count, MAX(user_id = ?) AS mine, MIN(created_seq) AS first
       FROM reactions WHERE kind = ? AND message_id = ? GROUP BY emoji ORDER BY first`,
    )
    .all(viewerId, kind, messageId) as { emoji: string; count: number; mine: number }[];
  return rows.map((r) => ({ emoji: r.emoji, count: r.count, mine: r.mine === 1 }));
}

/** The reactions of many messages in one query (a history page asks for a hundred), keyed by message id. */
export function reactionsOfMany(db: Db, kind: ReactionKind, messageIds: string[], viewerId: string): Map<string, Reaction[]> {
  const out = new Map<string, Reaction[]>();
  if (messageIds.length === 0) return out;
  const rows = db
    .prepare(
      `SELECT message_id AS id, emoji, COUNT(*) AS count, MAX(user_id = ?) AS mine, MIN(created_seq) AS first
       FROM reactions WHERE kind = ? AND message_id IN (SELECT value FROM json_each(?))
       GROUP BY message_id, emoji ORDER BY first`,
    )
    .all(viewerId, kind, JSON.stringify(messageIds)) as { id: string; emoji: string; count: number; mine: number }[];
  for (const r of rows) {
    const list = out.get(r.id) ?? [];
    list.push({ emoji: r.emoji, count: r.count, mine: r.mine === 1 });
    out.set(r.id, list);
  }
  return out;
}

/**
 * Messages as the client reads them, with embedded users, reply snapshots and the viewer's reactions. A direct
 * message embeds its recipient unless `recipient` is false: a history page between two people leaves it out, since
 * the reader is one of the two and the page is read a hundred at a time during a whole-history search.
 */
export function wireMessages(
  db: Db,
  kind: MessageKind,
  rows: MessageRow[],
  viewerId: string,
  { recipient = true }: { recipient?: boolean } = {},
): Record<string, unknown>[] {
  const replyIds = rows.map((r) => r.reply_to_id).filter((id): id is string => id !== null);
  const replies = new Map<string, MessageRow>();
  for (const id of new Set(replyIds)) {
    const reply = messageById(db, kind, id);
    if (reply) replies.set(id, reply);
  }
  const userIds = rows.flatMap((r) => [r.sender_id, ...(recipient && r.recipient_id ? [r.recipient_id] : [])]);
  for (const reply of replies.values()) userIds.push(reply.sender_id);
  const users = publicUsers(db, userIds);
  const user = (id: string): PublicUser => users.get(id)!;
  const reactions = reactionsOfMany(db, kind, rows.map((r) => r.id), viewerId);

  return rows.map((row) => {
    const reply = row.reply_to_id ? replies.get(row.reply_to_id) : undefined;
    return {
      id: row.id,
      clientId: row.client_id,
      senderId: row.sender_id,
      sender: user(row.sender_id),
      ...(kind === 'dm'
        ? { recipientId: row.recipient_id, ...(recipient ? { recipient: user(row.recipient_id!) } : {}) }
        : { groupId: row.group_id }),
      content: row.content,
      createdAt: row.created_at,
      editedAt: row.edited_at,
      deletedAt: row.deleted_at,
      attachmentUrl: row.attachment_url,
      attachmentName: row.attachment_name,
      attachmentType: row.attachment_type,
      attachmentSize: row.attachment_size,
      replyToId: row.reply_to_id,
      replyTo: reply
        ? {
            id: reply.id,
            content: reply.content,
            senderId: reply.sender_id,
            sender: user(reply.sender_id),
            attachmentUrl: reply.attachment_url,
            attachmentName: reply.attachment_name,
            attachmentType: reply.attachment_type,
            editedAt: reply.edited_at,
            deletedAt: reply.deleted_at,
          }
        : null,
      reactions: reactions.get(row.id) ?? [],
      pinned: row.pinned === 1,
    };
  });
}

export const wireMessage = (db: Db, kind: MessageKind, row: MessageRow, viewerId: string): Record<string, unknown> =>
  wireMessages(db, kind, [row], viewerId)[0]!;

/** Page parameters of a history request: `limit` 1–100 (50 when absent), `before` an opaque cursor. */
export function pageParams(query: Record<string, unknown>): { limit: number; before: number | null } {
  const rawLimit = query.limit;
  let limit = 50;
  if (rawLimit !== undefined) {
    const n = Number(rawLimit);
    if (typeof rawLimit !== 'string' || !Number.isInteger(n) || n < 1) throw badRequest('Некорректный параметр limit');
    limit = Math.min(n, 100);
  }
  const rawBefore = query.before;
  let before: number | null = null;
  if (rawBefore !== undefined && rawBefore !== '') {
    if (typeof rawBefore !== 'string' || !/^\d{1,15}$/.test(rawBefore)) throw badRequest('Некорректный курсор');
    before = Number(rawBefore);
  }
  return { limit, before };
}

/** Cuts a newest-first result of limit + 1 rows into an ascending page with its cursor. */
export function toPage(rowsNewestFirst: MessageRow[], limit: number): { rows: MessageRow[]; hasMore: boolean; nextCursor: string } {
  const hasMore = rowsNewestFirst.length > limit;
  const rows = rowsNewestFirst.slice(0, limit).reverse();
  return { rows, hasMore, nextCursor: hasMore && rows.length > 0 ? String(rows[0]!.seq) : '' };
}
