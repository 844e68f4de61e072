import type { Socket } from 'socket.io';
import type { Db } from '../db/open.js';
import type { Hub } from './hub.js';
import type { Uploads } from '../store/files.js';
import { handle } from './handler.js';
import { messageChangeEvents, messageContent, optionalId, pushMessage, type ConversationEvents } from './message-events.js';
import { badRequest, forbidden, notFound } from '../http/errors.js';
import { isPlainObject } from '../http/validate.js';
import { insertMessage, messageByClientId, messageById, messageTexts, parseAttachment, wireMessage, type MessageRow } from '../store/messages.js';
import { blockedEitherWay, firstAnswer, hasBlocked } from '../store/people.js';
import { userById } from '../store/users.js';
import type { Pusher } from '../push/pusher.js';

// Sealed envelopes are longer than the text inside them; this leaves room for 2000 characters and a file key.
export const DM_CONTENT_MAX = 16000;

const texts = {
  noRecipient: 'Получатель не найден',
  self: 'Нельзя написать самому себе',
  youBlocked: 'Вы заблокировали этого пользователя — разблокируйте его в настройках, чтобы написать',
  blockedYou: 'Пользователь заблокировал вас — сообщение не доставлено',
} as const;

/** Refuses what one of a blocked pair would send the other, saying which side blocked. */
export function refuseAcrossBlock(db: Db, userId: string, peerId: string): void {
  if (blockedEitherWay(db, userId, peerId)) throw forbidden(hasBlocked(db, userId, peerId) ? texts.youBlocked : texts.blockedYou);
}

const peerOf = (row: MessageRow, userId: string) => (row.sender_id === userId ? row.recipient_id! : row.sender_id);

const dmConversation: ConversationEvents = {
  kind: 'dm',
  prefix: 'dm',
  contentMax: DM_CONTENT_MAX,
  sees: (_db, row, userId) => row.sender_id === userId || row.recipient_id === userId,
  viewers: (_db, row) => new Set([row.sender_id, row.recipient_id!]),
  // A block stops edits and reactions as it stops new messages; taking one's own message back still works.
  mayChange: (db, row, userId) => refuseAcrossBlock(db, userId, peerOf(row, userId)),
};

/** Whether the user may change a direct message now: a pin, for one. */
export const mayChangeDm = (db: Db, row: MessageRow, userId: string): void => refuseAcrossBlock(db, userId, peerOf(row, userId));

/** Sends a direct message to both parties on all their devices, each seeing their own reactions. */
export function pushDm(db: Db, hub: Hub, event: string, row: MessageRow): void {
  pushMessage(db, hub, dmConversation, event, row);
}

export function dmEvents(socket: Socket, db: Db, hub: Hub, userId: string, uploads: Uploads, pusher: Pusher): void {
  handle(socket, 'dm_send', (payload) => {
    if (!isPlainObject(payload)) throw badRequest(messageTexts.badPayload);
    const clientId = optionalId(payload.clientId, messageTexts.badPayload);
    const recipientId = payload.recipientId;
    if (typeof recipientId !== 'string') throw badRequest(texts.noRecipient);
    const text = messageContent(payload.content, DM_CONTENT_MAX);
    const attachment = parseAttachment(uploads, userId, payload.attachment);
    const replyToId = optionalId(payload.replyToId, messageTexts.badReply);
    if (text.trim() === '' && !attachment) throw badRequest(messageTexts.empty);
    if (recipientId === userId) throw badRequest(texts.self);
    if (!userById(db, recipientId)) throw notFound(texts.noRecipient);
    refuseAcrossBlock(db, userId, recipientId);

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
    // The text is sealed for the peer; the notification names the sender only.
    const sender = userById(db, userId)!;
    pusher.notify(recipientId, {
      kind: 'dm',
      title: sender.display_name || sender.username,
      body: 'Новое сообщение',
      data: { type: 'dm', peerId: userId },
    });
    // An answered conversation makes the two peers, who see each other's presence from now on.
    if (firstAnswer(db, userId, recipientId)) hub.broadcastPresence();
    return { ok: true, message: wireMessage(db, 'dm', row, userId) };
  });

  messageChangeEvents(socket, db, hub, userId, uploads, dmConversation);

  handle(socket, 'dm_typing', (payload) => {
    if (!isPlainObject(payload) || typeof payload.toUserId !== 'string') return;
    const to = payload.toUserId;
    if (to === userId || blockedEitherWay(db, userId, to)) return;
    hub.toUser(to, 'dm_typing', { fromUserId: userId });
  });
}
