import type { Socket } from 'socket.io';
import type { Db } from '../db/open.js';
import type { Hub } from './hub.js';
import type { Uploads } from '../store/files.js';
import { handle } from './handler.js';
import { badRequest, forbidden, notFound } from '../http/errors.js';
import { isPlainObject } from '../http/validate.js';
import {
  deleteMessage,
  editMessage,
  insertMessage,
  messageByClientId,
  messageById,
  messageTexts,
  parseAttachment,
  parseEmoji,
  reactionsOf,
  toggleReaction,
  togglePinned,
  wireMessage,
  type MessageRow,
} from '../store/messages.js';
import { isMember, memberIds } from '../store/groups.js';

export const GROUP_CONTENT_MAX = 2000;
export const groupTexts = { notFound: 'Групповой чат не найден или вы больше не участник.' } as const;

function text(value: unknown): string {
  if (value === undefined || value === null) return '';
  if (typeof value !== 'string') throw badRequest(messageTexts.badPayload);
  if (value.length > GROUP_CONTENT_MAX) throw badRequest(messageTexts.tooLong);
  return value;
}

function optionalId(value: unknown, wrong: string): string | null {
  if (value === undefined || value === null || value === '') return null;
  if (typeof value !== 'string' || value.length > 100) throw badRequest(wrong);
  return value;
}

/** Sends a group message to every member, each seeing their own reactions. */
export function pushGroupMessage(db: Db, hub: Hub, event: string, row: MessageRow): void {
  for (const member of memberIds(db, row.group_id!)) hub.toUser(member, event, wireMessage(db, 'group', row, member));
}

/** A message of a group the user belongs to. */
function visibleMessage(db: Db, userId: string, messageId: unknown): MessageRow {
  const row = messageById(db, 'group', messageId);
  if (!row || !isMember(db, row.group_id!, userId)) throw notFound(messageTexts.notFound);
  return row;
}

function ownMessage(db: Db, userId: string, messageId: unknown): MessageRow {
  const row = visibleMessage(db, userId, messageId);
  if (row.sender_id !== userId) throw forbidden(messageTexts.notYours);
  if (row.deleted_at) throw badRequest(messageTexts.deleted);
  return row;
}

export function groupEvents(socket: Socket, db: Db, hub: Hub, userId: string, uploads: Uploads): void {
  handle(socket, 'group_dm_send', (payload) => {
    if (!isPlainObject(payload)) throw badRequest(messageTexts.badPayload);
    const groupId = payload.groupId;
    if (typeof groupId !== 'string' || !isMember(db, groupId, userId)) throw notFound(groupTexts.notFound);
    const clientId = optionalId(payload.clientId, messageTexts.badPayload);
    const content = text(payload.content);
    const attachment = parseAttachment(uploads, userId, payload.attachment);
    const replyToId = optionalId(payload.replyToId, messageTexts.badReply);
    if (content.trim() === '' && !attachment) throw badRequest(messageTexts.empty);
    const earlier = clientId ? messageByClientId(db, 'group', userId, clientId) : undefined;
    if (earlier) return { ok: true, message: wireMessage(db, 'group', earlier, userId) };
    if (replyToId && messageById(db, 'group', replyToId)?.group_id !== groupId) throw badRequest(messageTexts.badReply);
    const row = insertMessage(db, 'group', { clientId, senderId: userId, groupId, content, attachment, replyToId });
    db.prepare('UPDATE group_dms SET updated_at = ? WHERE id = ?').run(row.created_at, groupId);
    // The sender has read everything up to its own message.
    db.prepare('UPDATE group_members SET last_read_seq = ? WHERE group_id = ? AND user_id = ?').run(row.seq, groupId, userId);
    pushGroupMessage(db, hub, 'group_dm_message', row);
    return { ok: true, message: wireMessage(db, 'group', row, userId) };
  });

  handle(socket, 'group_dm_edit', (payload) => {
    if (!isPlainObject(payload)) throw badRequest(messageTexts.badPayload);
    const row = ownMessage(db, userId, payload.messageId);
    const content = text(payload.content);
    if (content.trim() === '' && !row.attachment_url) throw badRequest(messageTexts.empty);
    editMessage(db, 'group', row.id, content);
    const updated = messageById(db, 'group', row.id)!;
    pushGroupMessage(db, hub, 'group_dm_message_updated', updated);
    return { ok: true, message: wireMessage(db, 'group', updated, userId) };
  });

  handle(socket, 'group_dm_delete', (payload) => {
    if (!isPlainObject(payload)) throw badRequest(messageTexts.badPayload);
    const row = ownMessage(db, userId, payload.messageId);
    deleteMessage(db, uploads, 'group', row.id);
    const updated = messageById(db, 'group', row.id)!;
    pushGroupMessage(db, hub, 'group_dm_message_updated', updated);
    return { ok: true, message: wireMessage(db, 'group', updated, userId) };
  });

  handle(socket, 'group_dm_reaction_toggle', (payload) => {
    if (!isPlainObject(payload)) throw badRequest(messageTexts.badPayload);
    const row = visibleMessage(db, userId, payload.messageId);
    if (row.deleted_at) throw badRequest(messageTexts.deleted);
    toggleReaction(db, 'group', row.id, userId, parseEmoji(payload.emoji));
    for (const member of memberIds(db, row.group_id!)) {
      hub.toUser(member, 'group_dm_reactions_updated', {
        messageId: row.id,
        reactions: reactionsOf(db, 'group', row.id, member),
      });
    }
    return { ok: true, messageId: row.id, reactions: reactionsOf(db, 'group', row.id, userId) };
  });

  handle(socket, 'group_dm_pin_toggle', (payload) => {
    if (!isPlainObject(payload)) throw badRequest(messageTexts.badPayload);
    const row = visibleMessage(db, userId, payload.messageId);
    if (row.deleted_at) throw badRequest(messageTexts.deleted);
    togglePinned(db, 'group', row.id);
    const updated = messageById(db, 'group', row.id)!;
    pushGroupMessage(db, hub, 'group_dm_message_updated', updated);
    return { ok: true, message: wireMessage(db, 'group', updated, userId) };
  });
}
