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
  wireMessage,
  type MessageRow,
} from '../store/messages.js';
import { blockedEitherWay, firstOfPair, hasBlocked } from '../store/people.js';
import { userById } from '../store/users.js';

// Sealed envelopes are longer than the text inside them; this leaves room for 2000 characters and a file key.
export const DM_CONTENT_MAX = 16000;
const CLIENT_ID_MAX = 100;

const texts = {
  noRecipient: 'Получатель не найден',
  self: 'Нельзя написать самому себе',
  youBlocked: 'Вы заблокировали этого пользователя — разблокируйте его в настройках, чтобы написать',
  blockedYou: 'Пользователь заблокировал вас — сообщение не доставлено',
} as const;

function content(value: unknown, max: number): string {
  if (value === undefined || value === null) return '';
  if (typeof value !== 'string') throw badRequest(messageTexts.badPayload);
  if (value.length > max) throw badRequest(messageTexts.tooLong);
  return value;
}

function optionalId(value: unknown, wrong: string): string | null {
  if (value === undefined || value === null || value === '') return null;
  if (typeof value !== 'string' || value.length > CLIENT_ID_MAX) throw badRequest(wrong);
  return value;
}

/** Sends a direct message to both parties on all their devices, each seeing their own reactions. */
export function pushDm(db: Db, hub: Hub, event: string, row: MessageRow): void {
  for (const userId of new Set([row.sender_id, row.recipient_id!])) {
    hub.toUser(userId, event, wireMessage(db, 'dm', row, userId));
  }
}

function ownMessage(db: Db, userId: string, messageId: unknown): MessageRow {
  const row = messageById(db, 'dm', messageId);
  if (!row || (row.sender_id !== userId && row.recipient_id !== userId)) throw notFound(messageTexts.notFound);
  if (row.sender_id !== userId) throw forbidden(messageTexts.notYours);
  if (row.deleted_at) throw badRequest(messageTexts.deleted);
  return row;
}

export function dmEvents(socket: Socket, db: Db, hub: Hub, userId: string, uploads: Uploads): void {
  handle(socket, 'dm_send', (payload) => {
    if (!isPlainObject(payload)) throw badRequest(messageTexts.badPayload);
    const clientId = optionalId(payload.clientId, messageTexts.badPayload);
    const recipientId = payload.recipientId;
    if (typeof recipientId !== 'string') throw badRequest(texts.noRecipient);
    const text = content(payload.content, DM_CONTENT_MAX);
    const attachment = parseAttachment(uploads, userId, payload.attachment);
    const replyToId = optionalId(payload.replyToId, messageTexts.badReply);
    if (text.trim() === '' && !attachment) throw badRequest(messageTexts.empty);
    if (recipientId === userId) throw badRequest(texts.self);
    if (!userById(db, recipientId)) throw notFound(texts.noRecipient);
    if (blockedEitherWay(db, userId, recipientId)) {
      throw forbidden(hasBlocked(db, userId, recipientId) ? texts.youBlocked : texts.blockedYou);
    }

    // A repeated send with the same client id answers the message already stored.
    const earlier = clientId ? messageByClientId(db, 'dm', userId, clientId) : undefined;
    if (earlier) return { ok: true, message: wireMessage(db, 'dm', earlier, userId) };

    if (replyToId) {
      const target = messageById(db, 'dm', replyToId);
      const samePair =
        target &&
        ((target.sender_id === userId && target.recipient_id === recipientId) ||
          (target.sender_id === recipientId && target.recipient_id === userId));
      if (!samePair) throw badRequest(messageTexts.badReply);
    }
    const row = insertMessage(db, 'dm', { clientId, senderId: userId, recipientId, content: text, attachment, replyToId });
    pushDm(db, hub, 'dm_message', row);
    // A new conversation makes the two peers, who see each other's presence from now on.
    if (firstOfPair(db, userId, recipientId)) hub.broadcastPresence();
    return { ok: true, message: wireMessage(db, 'dm', row, userId) };
  });

  handle(socket, 'dm_edit', (payload) => {
    if (!isPlainObject(payload)) throw badRequest(messageTexts.badPayload);
    const row = ownMessage(db, userId, payload.messageId);
    const text = content(payload.content, DM_CONTENT_MAX);
    if (text.trim() === '' && !row.attachment_url) throw badRequest(messageTexts.empty);
    editMessage(db, 'dm', row.id, text);
    const updated = messageById(db, 'dm', row.id)!;
    pushDm(db, hub, 'dm_message_updated', updated);
    return { ok: true, message: wireMessage(db, 'dm', updated, userId) };
  });

  handle(socket, 'dm_delete', (payload) => {
    if (!isPlainObject(payload)) throw badRequest(messageTexts.badPayload);
    const row = ownMessage(db, userId, payload.messageId);
    deleteMessage(db, uploads, 'dm', row.id);
    const updated = messageById(db, 'dm', row.id)!;
    pushDm(db, hub, 'dm_message_updated', updated);
    return { ok: true, message: wireMessage(db, 'dm', updated, userId) };
  });

  handle(socket, 'dm_reaction_toggle', (payload) => {
    if (!isPlainObject(payload)) throw badRequest(messageTexts.badPayload);
    const row = messageById(db, 'dm', payload.messageId);
    if (!row || (row.sender_id !== userId && row.recipient_id !== userId)) throw notFound(messageTexts.notFound);
    if (row.deleted_at) throw badRequest(messageTexts.deleted);
    const emoji = parseEmoji(payload.emoji);
    toggleReaction(db, 'dm', row.id, userId, emoji);
    for (const viewer of new Set([row.sender_id, row.recipient_id!])) {
      hub.toUser(viewer, 'dm_reactions_updated', { messageId: row.id, reactions: reactionsOf(db, 'dm', row.id, viewer) });
    }
    return { ok: true, messageId: row.id, reactions: reactionsOf(db, 'dm', row.id, userId) };
  });

  handle(socket, 'dm_typing', (payload) => {
    if (!isPlainObject(payload) || typeof payload.toUserId !== 'string') return;
    const to = payload.toUserId;
    if (to === userId || blockedEitherWay(db, userId, to)) return;
    hub.toUser(to, 'dm_typing', { fromUserId: userId });
  });
}
