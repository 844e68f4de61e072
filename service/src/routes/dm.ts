import type { FastifyInstance } from 'fastify';
import type { Db } from '../db/open.js';
import type { ServiceContext } from '../http/context.js';
import { badRequest, notFound } from '../http/errors.js';
import { objectBody } from '../http/validate.js';
import { requireSession } from '../http/session.js';
import { messageById, pageParams, toPage, togglePinned, wireMessages, type MessageRow } from '../store/messages.js';
import { commonServers } from '../store/communities.js';
import { blockedEitherWay, deleteConversation, presenceAudience } from '../store/people.js';
import { publicUsers, userById } from '../store/users.js';
import { mayChangeDm, pushDm } from '../realtime/dm-events.js';
import { nowIso } from '../util/ids.js';

const PAIR = '((sender_id = ? AND recipient_id = ?) OR (sender_id = ? AND recipient_id = ?))';
const noUser = 'Пользователь не найден';

/**
 * The newest `count` messages between two users below the cursor, newest first. Each direction is read newest
 * first from its own index and the two short lists are merged here, so a page costs the same deep in a long
 * history; a UNION of the two would sort and compare every row again.
 */
function newestBetween(db: Db, a: string, b: string, before: number, count: number): MessageRow[] {
  const side = db.prepare('SELECT * FROM dm_messages WHERE sender_id = ? AND recipient_id = ? AND seq < ? ORDER BY seq DESC LIMIT ?');
  const sent = side.all(a, b, before, count) as MessageRow[];
  // Notes to oneself are one direction, not two copies of it.
  const received = a === b ? [] : (side.all(b, a, before, count) as MessageRow[]);
  if (sent.length === 0) return received;
  if (received.length === 0) return sent;
  const out: MessageRow[] = [];
  let i = 0;
  let j = 0;
  while (out.length < count && (i < sent.length || j < received.length)) {
    if (j >= received.length || (i < sent.length && sent[i]!.seq > received[j]!.seq)) out.push(sent[i++]!);
    else out.push(received[j++]!);
  }
  return out;
}

export function dmRoutes(app: FastifyInstance, { db, hub, uploads }: ServiceContext): void {
  app.get('/dm', async (req) => {
    const { user } = requireSession(db, req);
    const rows = db
      .prepare(
        `SELECT m.* FROM dm_messages m JOIN (
           SELECT CASE WHEN sender_id = ? THEN recipient_id ELSE sender_id END AS peer, MAX(seq) AS last
           FROM dm_messages WHERE sender_id = ? OR recipient_id = ? GROUP BY peer
         ) c ON m.seq = c.last ORDER BY m.seq DESC`,
      )
      .all(user.id, user.id, user.id) as MessageRow[];
    const peers = publicUsers(
      db,
      rows.map((r) => (r.sender_id === user.id ? r.recipient_id! : r.sender_id)),
      presenceAudience(db, user.id),
    );
    return {
      conversations: rows.map((r) => ({
        user: peers.get(r.sender_id === user.id ? r.recipient_id! : r.sender_id),
        lastMessageId: r.id,
        lastContent: r.content,
        lastAt: r.created_at,
        lastAttachmentUrl: r.attachment_url,
        lastAttachmentName: r.attachment_name,
        lastAttachmentType: r.attachment_type,
      })),
    };
  });

  app.get<{ Params: { userId: string }; Querystring: Record<string, unknown> }>('/dm/:userId/messages', async (req) => {
    const { user } = requireSession(db, req);
    const peer = req.params.userId;
    const { limit, before } = pageParams(req.query);
    const rows = newestBetween(db, user.id, peer, before ?? Number.MAX_SAFE_INTEGER, limit + 1);
    const page = toPage(rows, limit);
    const peerRead = db.prepare('SELECT read_at FROM dm_reads WHERE reader_id = ? AND peer_id = ?').get(peer, user.id) as
      | { read_at: string }
      | undefined;
    return {
      messages: wireMessages(db, 'dm', page.rows, user.id, { recipient: false }),
      hasMore: page.hasMore,
      nextCursor: page.nextCursor,
      peerReadAt: peerRead?.read_at ?? null,
    };
  });

  app.get<{ Params: { userId: string } }>('/dm/:userId/pinned', async (req) => {
    const { user } = requireSession(db, req);
    const peer = req.params.userId;
    const rows = db
      .prepare(`SELECT * FROM dm_messages WHERE ${PAIR} AND pinned = 1 AND deleted_at IS NULL ORDER BY seq`)
      .all(user.id, peer, peer, user.id) as MessageRow[];
    return { messages: wireMessages(db, 'dm', rows, user.id) };
  });

  app.get<{ Params: { userId: string } }>('/dm/:userId/common-servers', async (req) => {
    const { user } = requireSession(db, req);
    if (!userById(db, req.params.userId)) throw notFound(noUser);
    return { servers: commonServers(db, user.id, req.params.userId) };
  });

  app.post<{ Params: { messageId: string }; Body: { pinned?: unknown } | null }>('/dm/messages/:messageId/pin', async (req) => {
    const { user } = requireSession(db, req);
    const row = messageById(db, 'dm', req.params.messageId);
    if (!row || (row.sender_id !== user.id && row.recipient_id !== user.id)) throw notFound('Сообщение не найдено');
    if (row.deleted_at) throw badRequest('Сообщение удалено');
    mayChangeDm(db, row, user.id);
    const pinned = togglePinned(db, 'dm', row.id, req.body?.pinned);
    pushDm(db, hub, 'dm_message_updated', messageById(db, 'dm', row.id)!);
    return { pinned };
  });

  app.delete<{ Params: { userId: string } }>('/dm/:userId', async (req) => {
    const { user } = requireSession(db, req);
    const peer = req.params.userId;
    uploads.releasing((release) => deleteConversation(db, user.id, peer, release));
    hub.toUser(user.id, 'dm_conversation_deleted', { userId: peer });
    if (peer !== user.id) hub.toUser(peer, 'dm_conversation_deleted', { userId: user.id });
    return {};
  });

  app.get('/unread', async (req) => {
    const { user } = requireSession(db, req);
    const rows = db
      .prepare(
        `SELECT m.sender_id AS peer, COUNT(*) AS n FROM dm_messages m
         LEFT JOIN dm_reads r ON r.reader_id = m.recipient_id AND r.peer_id = m.sender_id
         WHERE m.recipient_id = ? AND m.deleted_at IS NULL AND m.seq > COALESCE(r.last_read_seq, 0)
         GROUP BY m.sender_id`,
      )
      .all(user.id) as { peer: string; n: number }[];
    return { dms: Object.fromEntries(rows.map((r) => [r.peer, r.n])) };
  });

  app.post('/read', async (req) => {
    const { user } = requireSession(db, req);
    const body = objectBody(req.body);
    if (body.kind !== 'dm') throw badRequest('Неизвестный тип отметки о прочтении');
    const peer = body.refId;
    if (typeof peer !== 'string' || !userById(db, peer)) throw notFound(noUser);
    // Across a block nothing of the reader's activity reaches the other side; the mark is not kept either.
    if (blockedEitherWay(db, user.id, peer)) return {};
    const last = (
      db.prepare(`SELECT COALESCE(MAX(seq), 0) AS s FROM dm_messages WHERE ${PAIR}`).get(user.id, peer, peer, user.id) as {
        s: number;
      }
    ).s;
    const at = nowIso();
    db.prepare(
      `INSERT INTO dm_reads (reader_id, peer_id, last_read_seq, read_at) VALUES (?, ?, ?, ?)
       ON CONFLICT (reader_id, peer_id) DO UPDATE SET last_read_seq = MAX(last_read_seq, excluded.last_read_seq),
         read_at = excluded.read_at`,
    ).run(user.id, peer, last, at);
    hub.toUser(peer, 'dm_read', { byUserId: user.id, at });
    return {};
  });
}
