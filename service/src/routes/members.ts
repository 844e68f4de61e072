import type { FastifyInstance, FastifyRequest } from 'fastify';
import type { ServiceContext } from '../http/context.js';
import { badRequest, forbidden, HttpError, notFound } from '../http/errors.js';
import { idList, objectBody, optionalText, type Body } from '../http/validate.js';
import { requireSession } from '../http/session.js';
import { addMember, memberIdsOf, membership, mustAcceptRules, type MemberRole, type ServerRow } from '../store/communities.js';
import {
  activeRestriction,
  addAuditEntry,
  auditLog,
  bansOf,
  isManager,
  liftRestriction,
  loggedName,
  MEMBER_RANK,
  minutesText,
  mutedText,
  rankOf,
  restrict,
  type AuditAction,
} from '../store/moderation.js';
import { areFriends, blockedEitherWay } from '../store/people.js';
import { publicUsers, userById, type UserRow } from '../store/users.js';
import type { Db } from '../db/open.js';
import { communityTexts, managedServer, memberServer } from './communities.js';

export const memberTexts = {
  memberIds: 'Некорректный список участников',
  userNotFound: 'Пользователь не найден',
  addBlocked: 'Нельзя добавить пользователя, с которым есть блокировка',
  addFriendsOnly: 'Добавить в сообщество можно только своих друзей',
  role: 'Некорректная роль',
  ownerRole: 'Роль владельца изменить нельзя',
  ownRole: 'Нельзя изменить собственную роль',
  ownerTransfers: 'Передать права владельца может только владелец',
  newOwner: 'Не указан новый владелец',
  transferSelf: 'Вы уже владелец этого сообщества',
  moderatorsOnly: 'Модерировать участников могут только модераторы и администраторы',
  rank: 'Нельзя модерировать участника с такой же или более высокой ролью',
  self: 'Нельзя применить это к самому себе',
  reason: 'Причина — не больше 200 символов',
  duration: 'Срок — целое число минут от 1 до 525600',
  notBanned: 'Пользователь не заблокирован в этом сообществе',
  addBanned: (name: string) => `Пользователь ${name} заблокирован в этом сообществе`,
} as const;

const ROLE_LABEL: Record<MemberRole, string> = {
  owner: 'Владелец',
  admin: 'Администратор',
  moderator: 'Модератор',
  member: 'Участник',
};
const ASSIGNABLE = new Set<string>(['admin', 'moderator', 'member']);
const REASON_MAX = 200;
// A year: a longer term is what "no end" is for.
const DURATION_MAX_MIN = 525_600;
const ADD_MAX = 100;

type MemberParams = { Params: { serverId: string; userId: string } };

/** The reason given, trimmed; possibly empty. */
function reasonOf(b: Body): string {
  const reason = (optionalText(b, 'reason', memberTexts.reason) ?? '').trim();
  if (reason.length > REASON_MAX) throw badRequest(memberTexts.reason);
  return reason;
}

/** Reason and the term of a mute or ban in minutes, null for no end. */
function termBody(body: unknown): { reason: string; minutes: number | null } {
  const b = objectBody(body);
  const reason = reasonOf(b);
  const d = b.duration;
  if (d === undefined || d === null) return { reason, minutes: null };
  if (typeof d !== 'number' || !Number.isInteger(d) || d < 1 || d > DURATION_MAX_MIN) throw badRequest(memberTexts.duration);
  return { reason, minutes: d };
}

function details(reason: string, minutes?: number | null): string | null {
  const parts: string[] = [];
  if (reason) parts.push(`Причина: ${reason}`);
  if (minutes !== undefined) parts.push(`Срок: ${minutes === null ? 'бессрочно' : minutesText(minutes)}`);
  return parts.length > 0 ? parts.join('. ') : null;
}

/** A member of the community with their account; 404 when the id names no member. */
function targetMember(db: Db, server: ServerRow, userId: string): { user: UserRow; role: MemberRole } {
  const member = membership(db, server.id, userId);
  const user = member && userById(db, member.user_id);
  if (!member || !user) throw notFound(communityTexts.notMember);
  return { user, role: member.role };
}

/**
 * Who may be added: an existing account, not banned here, with no block between it and the manager, and a
 * friend of the manager: membership shows presence, so nobody is put beside strangers without consent.
 */
function checkNewcomer(db: Db, server: ServerRow, manager: UserRow, userId: string): void {
  const user = userById(db, userId);
  if (!user) throw notFound(memberTexts.userNotFound);
  if (activeRestriction(db, 'ban', server.id, userId)) throw forbidden(memberTexts.addBanned(loggedName(user)));
  if (userId !== manager.id && blockedEitherWay(db, manager.id, userId)) throw forbidden(memberTexts.addBlocked);
  if (userId !== manager.id && !areFriends(db, manager.id, userId)) throw forbidden(memberTexts.addFriendsOnly);
}

/** Members, roles and moderation of a community. */
export function memberRoutes(app: FastifyInstance, { db, hub }: ServiceContext): void {
  const structureChanged = (server: ServerRow): void => {
    hub.toUsers(memberIdsOf(db, server.id), 'server_structure_changed', { serverId: server.id });
  };
  /**
   * Takes a member out. They lose the community from their lists and, through the access notice, any of its
   * rooms they are in; those left refresh theirs.
   */
  const expel = (server: ServerRow, userId: string): void => {
    db.prepare('DELETE FROM server_members WHERE server_id = ? AND user_id = ?').run(server.id, userId);
    hub.toUser(userId, 'server_kicked', { serverId: server.id });
    hub.toUser(userId, 'server_access_revoked', { serverId: server.id });
    structureChanged(server);
    hub.broadcastPresence(); // co-members see each other's presence
    hub.accessChanged(); // out of its voice rooms at once, not at the next join
  };
  const log = (server: ServerRow, action: AuditAction, actor: UserRow, target: UserRow, text: string | null) =>
    addAuditEntry(db, { serverId: server.id, action, actor, target, details: text });

  /**
   * The caller may mute, unmute, kick or ban the member: a moderator or manager who strictly outranks them.
   * A service administrator ranks by the role held here.
   */
  const moderated = (req: FastifyRequest<MemberParams>) => {
    const { user } = requireSession(db, req);
    const { server, member } = memberServer(db, req.params.serverId, user);
    const rank = rankOf(server, user.id, member.role);
    if (rank >= MEMBER_RANK && !isManager(server, user, member.role)) throw forbidden(memberTexts.moderatorsOnly);
    const target = targetMember(db, server, req.params.userId);
    if (target.user.id === user.id) throw forbidden(memberTexts.self);
    if (rank >= rankOf(server, target.user.id, target.role)) throw forbidden(memberTexts.rank);
    return { actor: user, server, target: target.user };
  };

  app.post<{ Params: { serverId: string } }>('/servers/:serverId/members', async (req) => {
    const { user } = requireSession(db, req);
    const { server } = managedServer(db, req.params.serverId, user);
    const ids = idList(objectBody(req.body).memberIds, ADD_MAX, memberTexts.memberIds);
    const fresh = ids.filter((id) => !membership(db, server.id, id));
    for (const id of fresh) checkNewcomer(db, server, user, id);
    if (fresh.length === 0) return {};
    db.transaction(() => {
      for (const id of fresh) addMember(db, server, id);
    })();
    structureChanged(server);
    hub.broadcastPresence(); // co-members see each other's presence
    return {};
  });

  // One's own id is leaving; another's is a manager removing a member, which the log shows as a kick.
  app.delete<MemberParams>('/servers/:serverId/members/:userId', async (req) => {
    const { user } = requireSession(db, req);
    const { server, member } = memberServer(db, req.params.serverId, user);
    const targetId = req.params.userId;
    if (targetId === user.id) {
      if (server.owner_id === user.id) throw badRequest(communityTexts.ownerLeaves);
      db.prepare('DELETE FROM server_members WHERE server_id = ? AND user_id = ?').run(server.id, user.id);
      hub.toUser(user.id, 'server_access_revoked', { serverId: server.id });
      structureChanged(server);
      hub.broadcastPresence();
      hub.accessChanged();
      return {};
    }
    if (!isManager(server, user, member.role)) throw forbidden(communityTexts.managersOnly);
    const target = targetMember(db, server, targetId);
    if (targetId === server.owner_id) throw forbidden(communityTexts.ownerStays);
    log(server, 'kick', user, target.user, 'Исключение из сообщества');
    expel(server, targetId);
    return {};
  });

  app.post<MemberParams>('/servers/:serverId/members/:userId/role', async (req) => {
    const { user } = requireSession(db, req);
    const { server } = managedServer(db, req.params.serverId, user);
    const target = targetMember(db, server, req.params.userId);
    if (target.user.id === server.owner_id) throw forbidden(memberTexts.ownerRole);
    if (target.user.id === user.id) throw forbidden(memberTexts.ownRole);
    const role = objectBody(req.body).role;
    if (typeof role !== 'string' || !ASSIGNABLE.has(role)) throw badRequest(memberTexts.role);
    if (target.role !== role) {
      db.transaction(() => {
        db.prepare('UPDATE server_members SET role = ? WHERE server_id = ? AND user_id = ?').run(role, server.id, target.user.id);
        log(server, 'change_role', user, target.user, `Новая роль: ${ROLE_LABEL[role as MemberRole]}`);
      })();
      structureChanged(server);
    }
    return {};
  });

  app.post<{ Params: { serverId: string } }>('/servers/:serverId/transfer-owner', async (req) => {
    const { user } = requireSession(db, req);
    const { server } = memberServer(db, req.params.serverId, user);
    if (server.owner_id !== user.id) throw forbidden(memberTexts.ownerTransfers);
    const newOwnerId = objectBody(req.body).newOwnerId;
    if (typeof newOwnerId !== 'string' || newOwnerId === '') throw badRequest(memberTexts.newOwner);
    if (newOwnerId === user.id) throw badRequest(memberTexts.transferSelf);
    const target = targetMember(db, server, newOwnerId);
    db.transaction(() => {
      db.prepare('UPDATE servers SET owner_id = ? WHERE id = ?').run(newOwnerId, server.id);
      db.prepare(`UPDATE server_members SET role = 'owner', rules_accepted = 1 WHERE server_id = ? AND user_id = ?`).run(
        server.id,
        newOwnerId,
      );
      db.prepare(`UPDATE server_members SET role = 'admin' WHERE server_id = ? AND user_id = ?`).run(server.id, user.id);
      log(server, 'change_role', user, target.user, 'Новая роль: Владелец (передача прав владельца)');
    })();
    structureChanged(server);
    return {};
  });

  app.post<MemberParams>('/servers/:serverId/members/:userId/mute', async (req) => {
    const { actor, server, target } = moderated(req);
    const { reason, minutes } = termBody(req.body);
    db.transaction(() => {
      restrict(db, 'mute', server.id, target.id, actor.id, reason, minutes);
      log(server, 'mute', actor, target, details(reason, minutes));
    })();
    return {};
  });

  app.post<MemberParams>('/servers/:serverId/members/:userId/unmute', async (req) => {
    const { actor, server, target } = moderated(req);
    objectBody(req.body);
    // Lifting a mute that has already run out, or was never given, changes nothing and logs nothing.
    if (activeRestriction(db, 'mute', server.id, target.id)) {
      db.transaction(() => {
        liftRestriction(db, 'mute', server.id, target.id);
        log(server, 'unmute', actor, target, null);
      })();
    }
    return {};
  });

  app.post<MemberParams>('/servers/:serverId/members/:userId/kick', async (req) => {
    const { actor, server, target } = moderated(req);
    const reason = reasonOf(objectBody(req.body));
    log(server, 'kick', actor, target, details(reason));
    expel(server, target.id);
    return {};
  });

  app.post<MemberParams>('/servers/:serverId/members/:userId/ban', async (req) => {
    const { actor, server, target } = moderated(req);
    const { reason, minutes } = termBody(req.body);
    db.transaction(() => {
      restrict(db, 'ban', server.id, target.id, actor.id, reason, minutes);
      log(server, 'ban', actor, target, details(reason, minutes));
    })();
    expel(server, target.id);
    return {};
  });

  // Bans concern people who are no longer members, so lifting one is a manager's matter, not a rank contest.
  app.post<MemberParams>('/servers/:serverId/members/:userId/unban', async (req) => {
    const { user } = requireSession(db, req);
    const { server } = managedServer(db, req.params.serverId, user);
    objectBody(req.body);
    const target = userById(db, req.params.userId);
    if (!target || !activeRestriction(db, 'ban', server.id, target.id)) throw notFound(memberTexts.notBanned);
    db.transaction(() => {
      liftRestriction(db, 'ban', server.id, target.id);
      log(server, 'unban', user, target, null);
    })();
    return {};
  });

  app.get<{ Params: { serverId: string } }>('/servers/:serverId/bans', async (req) => {
    const { user } = requireSession(db, req);
    const { server } = managedServer(db, req.params.serverId, user);
    const rows = bansOf(db, server.id);
    const users = publicUsers(
      db,
      rows.map((r) => r.user_id),
    );
    return {
      bans: rows.map((r) => ({ user: users.get(r.user_id), reason: r.reason, until: r.until, createdAt: r.created_at })),
    };
  });

  app.get<{ Params: { serverId: string } }>('/servers/:serverId/audit', async (req) => {
    const { user } = requireSession(db, req);
    const { server } = managedServer(db, req.params.serverId, user);
    return { auditLogs: auditLog(db, server.id) };
  });
}

export const RULES_FIRST_TEXT = 'Сначала примите правила сообщества';

/**
 * Refuses a post, discussion or reaction of a member who may not take part yet: one who has the rules to
 * accept (the client shows only the rules screen, but the wire must hold too), or a muted one, with the time left.
 */
export function refuseBystander(db: Db, serverId: string, userId: string): void {
  if (mustAcceptRules(db, serverId, userId)) throw new HttpError(403, RULES_FIRST_TEXT, 'rules_not_accepted');
  const mute = activeRestriction(db, 'mute', serverId, userId);
  if (mute) throw new HttpError(403, mutedText(mute), 'muted');
}
