import type { FastifyInstance } from 'fastify';
import type { ServiceContext } from '../http/context.js';
import { badRequest, conflict, forbidden, notFound } from '../http/errors.js';
import { objectBody, requiredText } from '../http/validate.js';
import { requireSession } from '../http/session.js';
import { areFriends, blockedEitherWay, deleteConversation, unfriend } from '../store/people.js';
import { presentUser, publicUser, publicUsers, userById, userByName, type UserRow } from '../store/users.js';
import { newId, nowIso } from '../util/ids.js';

export const NICKNAME_MAX = 32;
const FAVORITE_ID = /^[A-Za-z0-9_-]{1,100}$/;

const texts = {
  noUser: 'Пользователь не найден',
  self: 'Нельзя добавить в друзья самого себя',
  already: 'Вы уже друзья',
  pending: 'Заявка уже отправлена',
  blocked: 'Нельзя отправить заявку этому пользователю',
  noRequest: 'Заявка не найдена',
  nickname: `Ник — не длиннее ${NICKNAME_MAX} символов`,
  selfBlock: 'Нельзя заблокировать самого себя',
  badId: 'Некорректный идентификатор',
  report: 'Некорректная жалоба',
} as const;

interface RequestRow {
  id: string;
  from_id: string;
  to_id: string;
}

export function peopleRoutes(app: FastifyInstance, { db, hub, uploads }: ServiceContext): void {
  const befriend = (a: string, b: string) => {
    const now = nowIso();
    db.transaction(() => {
      db.prepare('INSERT OR IGNORE INTO friendships (user_id, friend_id, created_at) VALUES (?, ?, ?)').run(a, b, now);
      db.prepare('INSERT OR IGNORE INTO friendships (user_id, friend_id, created_at) VALUES (?, ?, ?)').run(b, a, now);
      db.prepare('DELETE FROM friend_requests WHERE (from_id = ? AND to_id = ?) OR (from_id = ? AND to_id = ?)').run(
        a,
        b,
        b,
        a,
      );
    })();
    hub.toUsers([a, b], 'friend_update', {});
    // Friends see each other's presence from now on.
    hub.broadcastPresence();
  };

  app.get('/friends', async (req) => {
    const { user } = requireSession(db, req);
    const rows = db
      .prepare(
        `SELECT u.* FROM friendships f JOIN users u ON u.id = f.friend_id WHERE f.user_id = ? ORDER BY f.created_at`,
      )
      .all(user.id) as UserRow[];
    return { friends: rows.map(presentUser) };
  });

  app.get('/friends/requests', async (req) => {
    const { user } = requireSession(db, req);
    const rows = db
      .prepare('SELECT * FROM friend_requests WHERE from_id = ? OR to_id = ? ORDER BY created_at')
      .all(user.id, user.id) as RequestRow[];
    const users = publicUsers(db, rows.flatMap((r) => [r.from_id, r.to_id]));
    return {
      incoming: rows.filter((r) => r.to_id === user.id).map((r) => ({ id: r.id, user: users.get(r.from_id) })),
      outgoing: rows.filter((r) => r.from_id === user.id).map((r) => ({ id: r.id, user: users.get(r.to_id) })),
    };
  });

  app.post('/friends/requests', async (req) => {
    const { user } = requireSession(db, req);
    const body = objectBody(req.body);
    const name = requiredText(body, 'username', texts.noUser).trim();
    const target = name ? userByName(db, name) : undefined;
    if (!target) throw notFound(texts.noUser);
    if (target.id === user.id) throw badRequest(texts.self);
    if (areFriends(db, user.id, target.id)) throw conflict(texts.already);
    if (blockedEitherWay(db, user.id, target.id)) throw forbidden(texts.blocked);
    const reverse = db.prepare('SELECT id FROM friend_requests WHERE from_id = ? AND to_id = ?').get(target.id, user.id);
    if (reverse) {
      // The other side already asked: asking back is agreeing.
      befriend(user.id, target.id);
      return { status: 'accepted' };
    }
    const info = db
      .prepare('INSERT OR IGNORE INTO friend_requests (id, from_id, to_id, created_at) VALUES (?, ?, ?, ?)')
      .run(newId(), user.id, target.id, nowIso());
    if (info.changes === 0) throw conflict(texts.pending);
    hub.toUser(target.id, 'friend_request', {});
    hub.toUser(user.id, 'friend_update', {});
    return { status: 'pending' };
  });

  app.post<{ Params: { requestId: string } }>('/friends/requests/:requestId/accept', async (req) => {
    const { user } = requireSession(db, req);
    const row = db.prepare('SELECT * FROM friend_requests WHERE id = ?').get(req.params.requestId) as RequestRow | undefined;
    if (!row || row.to_id !== user.id) throw notFound(texts.noRequest);
    befriend(row.from_id, row.to_id);
    return {};
  });

  app.delete<{ Params: { requestId: string } }>('/friends/requests/:requestId', async (req) => {
    const { user } = requireSession(db, req);
    const row = db.prepare('SELECT * FROM friend_requests WHERE id = ?').get(req.params.requestId) as RequestRow | undefined;
    if (!row || (row.to_id !== user.id && row.from_id !== user.id)) throw notFound(texts.noRequest);
    db.prepare('DELETE FROM friend_requests WHERE id = ?').run(row.id);
    hub.toUsers([row.from_id, row.to_id], 'friend_update', {});
    return {};
  });

  app.get('/friends/nicknames', async (req) => {
    const { user } = requireSession(db, req);
    const rows = db.prepare('SELECT user_id, nickname FROM nicknames WHERE owner_id = ?').all(user.id) as {
      user_id: string;
      nickname: string;
    }[];
    return { nicknames: Object.fromEntries(rows.map((r) => [r.user_id, r.nickname])) };
  });

  app.post('/friends/nickname', async (req) => {
    const { user } = requireSession(db, req);
    const body = objectBody(req.body);
    const userId = requiredText(body, 'userId', texts.noUser);
    const nickname = requiredText(body, 'nickname', texts.nickname).trim();
    if (nickname.length > NICKNAME_MAX) throw badRequest(texts.nickname);
    if (!userById(db, userId)) throw notFound(texts.noUser);
    if (nickname === '') {
      db.prepare('DELETE FROM nicknames WHERE owner_id = ? AND user_id = ?').run(user.id, userId);
    } else {
      db.prepare(
        `INSERT INTO nicknames (owner_id, user_id, nickname) VALUES (?, ?, ?)
         ON CONFLICT (owner_id, user_id) DO UPDATE SET nickname = excluded.nickname`,
      ).run(user.id, userId, nickname);
    }
    return {};
  });

  app.delete<{ Params: { userId: string } }>('/friends/:userId', async (req) => {
    const { user } = requireSession(db, req);
    const other = req.params.userId;
    if (!areFriends(db, user.id, other)) throw notFound('Пользователь не в списке друзей');
    // Ending a friendship also removes the conversation for both.
    uploads.releasing((release) => {
      unfriend(db, user.id, other);
      deleteConversation(db, user.id, other, release);
    });
    hub.toUsers([user.id, other], 'friend_update', {});
    hub.toUser(user.id, 'dm_conversation_deleted', { userId: other });
    hub.toUser(other, 'dm_conversation_deleted', { userId: user.id });
    hub.broadcastPresence();
    return {};
  });

  app.get('/blocks', async (req) => {
    const { user } = requireSession(db, req);
    const rows = db
      .prepare('SELECT u.* FROM blocks b JOIN users u ON u.id = b.blocked_id WHERE b.blocker_id = ? ORDER BY b.created_at')
      .all(user.id) as UserRow[];
    return { blocked: rows.map(publicUser) };
  });

  app.post<{ Params: { userId: string } }>('/blocks/:userId', async (req) => {
    const { user } = requireSession(db, req);
    const other = req.params.userId;
    if (other === user.id) throw badRequest(texts.selfBlock);
    if (!userById(db, other)) throw notFound(texts.noUser);
    db.transaction(() => {
      db.prepare('INSERT OR IGNORE INTO blocks (blocker_id, blocked_id, created_at) VALUES (?, ?, ?)').run(
        user.id,
        other,
        nowIso(),
      );
      unfriend(db, user.id, other);
    })();
    hub.toUsers([user.id, other], 'friend_update', {});
    // Neither side keeps seeing the other online, nor stays in a call with them.
    hub.broadcastPresence();
    hub.accessChanged();
    return {};
  });

  app.delete<{ Params: { userId: string } }>('/blocks/:userId', async (req) => {
    const { user } = requireSession(db, req);
    const info = db.prepare('DELETE FROM blocks WHERE blocker_id = ? AND blocked_id = ?').run(user.id, req.params.userId);
    if (info.changes > 0) {
      // Conversation peers may see each other again.
      hub.toUser(user.id, 'friend_update', {});
      hub.broadcastPresence();
    }
    return {};
  });

  app.get('/favorites', async (req) => {
    const { user } = requireSession(db, req);
    const rows = db.prepare('SELECT ref_id FROM favorites WHERE owner_id = ? ORDER BY created_seq').all(user.id) as {
      ref_id: string;
    }[];
    return { favorites: rows.map((r) => r.ref_id) };
  });

  app.post<{ Params: { id: string } }>('/favorites/:id', async (req) => {
    const { user } = requireSession(db, req);
    if (!FAVORITE_ID.test(req.params.id)) throw badRequest(texts.badId);
    db.prepare(
      `INSERT OR IGNORE INTO favorites (owner_id, ref_id, created_seq)
       VALUES (?, ?, (SELECT COALESCE(MAX(created_seq), 0) + 1 FROM favorites))`,
    ).run(user.id, req.params.id);
    hub.toUser(user.id, 'favorites_update', {});
    return {};
  });

  app.delete<{ Params: { id: string } }>('/favorites/:id', async (req) => {
    const { user } = requireSession(db, req);
    db.prepare('DELETE FROM favorites WHERE owner_id = ? AND ref_id = ?').run(user.id, req.params.id);
    hub.toUser(user.id, 'favorites_update', {});
    return {};
  });

  app.post('/reports', async (req) => {
    const { user } = requireSession(db, req);
    const body = objectBody(req.body);
    const { targetType, targetId } = body;
    const reason = body.reason ?? '';
    if (
      (targetType !== 'user' && targetType !== 'post') ||
      typeof targetId !== 'string' ||
      targetId.length === 0 ||
      targetId.length > 100 ||
      typeof reason !== 'string' ||
      reason.length > 2000
    ) {
      throw badRequest(texts.report);
    }
    if (targetType === 'user' && !userById(db, targetId)) throw notFound(texts.noUser);
    db.prepare(
      'INSERT INTO reports (id, reporter_id, target_type, target_id, reason, created_at) VALUES (?, ?, ?, ?, ?, ?)',
    ).run(newId(), user.id, targetType, targetId, reason.trim(), nowIso());
    return {};
  });
}
