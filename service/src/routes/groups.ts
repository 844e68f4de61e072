import type { FastifyInstance } from 'fastify';
import type { ServiceContext } from '../http/context.js';
import { badRequest, forbidden, notFound } from '../http/errors.js';
import { idList, objectBody, requiredText, uploadUrlPattern } from '../http/validate.js';
import { requireSession } from '../http/session.js';
import { storedNameOf } from '../store/files.js';
import {
  addMembers,
  deleteGroup,
  GROUP_MAX_MEMBERS,
  groupById,
  isMember,
  memberIds,
  removeMember,
  type GroupRow,
} from '../store/groups.js';
import { pageParams, toPage, wireMessage, wireMessages, type MessageRow } from '../store/messages.js';
import { areFriends, blockedEitherWay, presenceAudience } from '../store/people.js';
import { publicUsers } from '../store/users.js';
import { groupTexts } from '../realtime/group-events.js';
import { newId, nowIso } from '../util/ids.js';

const texts = {
  name: 'Название группы — от 2 до 50 символов',
  members: 'Некорректный список участников',
  tooMany: `В группе может быть не больше ${GROUP_MAX_MEMBERS} участников`,
  friendsOnly: 'Добавлять в группу можно только друзей',
  blocked: 'Нельзя пригласить в группу пользователя, с которым есть блокировка',
  ownerOnly: 'Это может сделать только создатель группы',
  notMember: 'Пользователь не состоит в группе',
  useLeave: 'Чтобы выйти из группы, используйте «Выйти из группы»',
  avatar: 'Некорректный адрес изображения',
  avatarImage: 'Аватар должен быть изображением',
} as const;

function groupName(raw: string): string {
  const name = raw.trim();
  if (name.length < 2 || name.length > 50) throw badRequest(texts.name);
  return name;
}

export function groupRoutes(app: FastifyInstance, { db, hub, uploads }: ServiceContext): void {
  const memberGroup = (groupId: string, userId: string): GroupRow => {
    const group = groupById(db, groupId);
    if (!group || !isMember(db, groupId, userId)) throw notFound(groupTexts.notFound);
    return group;
  };
  const ownedGroup = (groupId: string, userId: string): GroupRow => {
    const group = memberGroup(groupId, userId);
    if (group.owner_id !== userId) throw forbidden(texts.ownerOnly);
    return group;
  };
  /** New members must be the owner's friends, and the group stays within its size. */
  const checkNewMembers = (ownerId: string, current: string[], ids: string[]): string[] => {
    const fresh = ids.filter((id) => !current.includes(id));
    for (const id of fresh) {
      // A block between the two refuses the invitation whatever else holds.
      if (id !== ownerId && blockedEitherWay(db, ownerId, id)) throw forbidden(texts.blocked);
      if (id === ownerId || !areFriends(db, ownerId, id)) throw badRequest(texts.friendsOnly);
    }
    if (current.length + fresh.length > GROUP_MAX_MEMBERS) throw badRequest(texts.tooMany);
    return fresh;
  };

  const wireGroup = (group: GroupRow, viewerId: string) => {
    const ids = memberIds(db, group.id);
    const users = publicUsers(db, ids, presenceAudience(db, viewerId));
    const last = db
      .prepare('SELECT * FROM group_messages WHERE group_id = ? ORDER BY seq DESC LIMIT 1')
      .get(group.id) as MessageRow | undefined;
    const unread = db
      .prepare(
        `SELECT COUNT(*) AS n FROM group_messages g JOIN group_members gm ON gm.group_id = g.group_id AND gm.user_id = ?
         WHERE g.group_id = ? AND g.seq > gm.last_read_seq AND g.sender_id != ? AND g.deleted_at IS NULL`,
      )
      .get(viewerId, group.id, viewerId) as { n: number };
    return {
      id: group.id,
      name: group.name,
      ownerId: group.owner_id,
      avatarUrl: group.avatar_url,
      members: ids.map((id) => users.get(id)!),
      lastMessage: last ? wireMessage(db, 'group', last, viewerId) : null,
      unreadCount: unread.n,
      updatedAt: group.updated_at,
    };
  };

  app.get('/group-dms', async (req) => {
    const { user } = requireSession(db, req);
    const groups = db
      .prepare(
        `SELECT g.* FROM group_dms g JOIN group_members m ON m.group_id = g.id WHERE m.user_id = ?
         ORDER BY g.updated_at DESC`,
      )
      .all(user.id) as GroupRow[];
    return { groups: groups.map((g) => wireGroup(g, user.id)) };
  });

  app.post('/group-dms', async (req) => {
    const { user } = requireSession(db, req);
    const body = objectBody(req.body);
    const name = groupName(requiredText(body, 'name', texts.name));
    const ids = idList(body.memberIds, 100, texts.members);
    const fresh = checkNewMembers(user.id, [user.id], ids);
    const id = newId();
    const now = nowIso();
    db.transaction(() => {
      db.prepare('INSERT INTO group_dms (id, name, owner_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?)').run(
        id,
        name,
        user.id,
        now,
        now,
      );
      addMembers(db, id, [user.id, ...fresh]);
    })();
    hub.toUsers(memberIds(db, id), 'group_dm_update', { groupId: id });
    hub.broadcastPresence(); // members see each other's presence
    return { group: wireGroup(groupById(db, id)!, user.id) };
  });

  app.get<{ Params: { groupId: string }; Querystring: Record<string, unknown> }>(
    '/group-dms/:groupId/messages',
    async (req) => {
      const { user } = requireSession(db, req);
      const group = memberGroup(req.params.groupId, user.id);
      const { limit, before } = pageParams(req.query);
      const rows = db
        .prepare('SELECT * FROM group_messages WHERE group_id = ? AND seq < ? ORDER BY seq DESC LIMIT ?')
        .all(group.id, before ?? Number.MAX_SAFE_INTEGER, limit + 1) as MessageRow[];
      const page = toPage(rows, limit);
      return { messages: wireMessages(db, 'group', page.rows, user.id), hasMore: page.hasMore, nextCursor: page.nextCursor };
    },
  );

  app.post<{ Params: { groupId: string } }>('/group-dms/:groupId/read', async (req) => {
    const { user } = requireSession(db, req);
    const group = memberGroup(req.params.groupId, user.id);
    db.prepare(
      `UPDATE group_members SET last_read_seq = (SELECT COALESCE(MAX(seq), 0) FROM group_messages WHERE group_id = ?)
       WHERE group_id = ? AND user_id = ?`,
    ).run(group.id, group.id, user.id);
    return {};
  });

  app.post<{ Params: { groupId: string } }>('/group-dms/:groupId/leave', async (req) => {
    const { user } = requireSession(db, req);
    const group = memberGroup(req.params.groupId, user.id);
    const before = uploads.releasing((release) => removeMember(db, group.id, user.id, release));
    hub.toUsers(before, 'group_dm_update', { groupId: group.id });
    hub.broadcastPresence(); // members see each other's presence
    hub.accessChanged(); // out of the group's call too
    return {};
  });

  app.patch<{ Params: { groupId: string } }>('/group-dms/:groupId', async (req) => {
    const { user } = requireSession(db, req);
    const group = ownedGroup(req.params.groupId, user.id);
    const body = objectBody(req.body);
    const name = body.name === undefined ? group.name : groupName(requiredText(body, 'name', texts.name));
    let avatar = group.avatar_url;
    if (body.avatarUrl !== undefined) {
      const url = body.avatarUrl;
      if (url !== null && (typeof url !== 'string' || !uploadUrlPattern.test(url))) throw badRequest(texts.avatar);
      if (url !== null && url !== group.avatar_url && !uploads.readable(user.id, storedNameOf(url))?.mime.startsWith('image/')) {
        throw badRequest(texts.avatarImage);
      }
      avatar = url;
    }
    uploads.releasing((release) => {
      db.prepare('UPDATE group_dms SET name = ?, avatar_url = ? WHERE id = ?').run(name, avatar, group.id);
      if (avatar !== group.avatar_url) release(group.avatar_url);
    });
    hub.toUsers(memberIds(db, group.id), 'group_dm_update', { groupId: group.id });
    return {};
  });

  app.post<{ Params: { groupId: string } }>('/group-dms/:groupId/members', async (req) => {
    const { user } = requireSession(db, req);
    const group = ownedGroup(req.params.groupId, user.id);
    const body = objectBody(req.body);
    const ids = idList(body.memberIds, 100, texts.members);
    const fresh = checkNewMembers(user.id, memberIds(db, group.id), ids);
    addMembers(db, group.id, fresh);
    hub.toUsers(memberIds(db, group.id), 'group_dm_update', { groupId: group.id });
    hub.broadcastPresence(); // members see each other's presence
    return {};
  });

  app.delete<{ Params: { groupId: string; userId: string } }>('/group-dms/:groupId/members/:userId', async (req) => {
    const { user } = requireSession(db, req);
    const group = ownedGroup(req.params.groupId, user.id);
    const target = req.params.userId;
    if (target === user.id) throw badRequest(texts.useLeave);
    if (!isMember(db, group.id, target)) throw notFound(texts.notMember);
    const before = uploads.releasing((release) => removeMember(db, group.id, target, release));
    hub.toUsers(before, 'group_dm_update', { groupId: group.id });
    hub.broadcastPresence(); // members see each other's presence
    hub.accessChanged(); // out of the group's call too
    return {};
  });

  app.delete<{ Params: { groupId: string } }>('/group-dms/:groupId', async (req) => {
    const { user } = requireSession(db, req);
    const group = ownedGroup(req.params.groupId, user.id);
    const members = memberIds(db, group.id);
    uploads.releasing((release) => deleteGroup(db, group.id, release));
    hub.toUsers(members, 'group_dm_update', { groupId: group.id });
    hub.broadcastPresence(); // members see each other's presence
    hub.accessChanged();
    return {};
  });
}
