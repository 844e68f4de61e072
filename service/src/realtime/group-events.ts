import type { Socket } from 'socket.io';
import type { Db } from '../db/open.js';
import type { Hub } from './hub.js';
import type { Uploads } from '../store/files.js';
import { handle } from './handler.js';
import { liveMessage, messageChanged, messageChangeEvents, messageContent, optionalId, pushMessage, type ConversationEvents } from './message-events.js';
import { badRequest, notFound } from '../http/errors.js';
import { isPlainObject } from '../http/validate.js';
import { insertMessage, messageByClientId, messageById, messageTexts, parseAttachment, togglePinned, wireMessage } from '../store/messages.js';
import { isMember, memberIds } from '../store/groups.js';

export const GROUP_CONTENT_MAX = 2000;
export const groupTexts = { notFound: 'Групповой чат не найден или вы больше не участник.' } as const;

const groupConversation: ConversationEvents = {
  kind: 'group',
  prefix: 'group_dm',
  contentMax: GROUP_CONTENT_MAX,
  sees: (db, row, userId) => isMember(db, row.group_id!, userId),
  viewers: (db, row) => memberIds(db, row.group_id!),
};

export function groupEvents(socket: Socket, db: Db, hub: Hub, userId: string, uploads: Uploads): void {
  handle(socket, 'group_dm_send', (payload) => {
    if (!isPlainObject(payload)) throw badRequest(messageTexts.badPayload);
    const groupId = payload.groupId;
    if (typeof groupId !== 'string' || !isMember(db, groupId, userId)) throw notFound(groupTexts.notFound);
    const clientId = optionalId(payload.clientId, messageTexts.badPayload);
    const content = messageContent(payload.content, GROUP_CONTENT_MAX);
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
    pushMessage(db, hub, groupConversation, 'group_dm_message', row);
    return { ok: true, message: wireMessage(db, 'group', row, userId) };
  });

  messageChangeEvents(socket, db, hub, userId, uploads, groupConversation);

  handle(socket, 'group_dm_pin_toggle', (payload) => {
    if (!isPlainObject(payload)) throw badRequest(messageTexts.badPayload);
    const row = liveMessage(db, groupConversation, userId, payload.messageId);
    togglePinned(db, 'group', row.id, payload.pinned);
    return messageChanged(db, hub, groupConversation, userId, row.id);
  });
}
