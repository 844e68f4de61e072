import type { FastifyInstance } from 'fastify';
import type { Db } from '../db/open.js';
import type { ServiceContext } from '../http/context.js';
import { badRequest, forbidden, HttpError, notFound } from '../http/errors.js';
import { objectBody, requiredText, uploadUrlPattern, type Body } from '../http/validate.js';
import { requireSession } from '../http/session.js';
import {
  addMember,
  channelsOf,
  createServer,
  deleteServer,
  memberIdsOf,
  membersOf,
  membership,
  newInviteCode,
  serverById,
  serversOf,
  inviteState,
  type MemberRow,
  type ServerRow,
} from '../store/communities.js';
import { storedNameOf } from '../store/files.js';
import { activeRestriction, bannedText, isManager } from '../store/moderation.js';
import { presenceAudience } from '../store/people.js';
import { publicUsers, type UserRow } from '../store/users.js';
import { nowIso } from '../util/ids.js';

export const communityTexts = {
  notFound: 'Сообщество не найдено',
  name: 'Название сообщества — от 2 до 60 символов',
  description: 'Описание — не больше 200 символов',
  rules: 'Правила — не больше 4000 символов',
  onboarding: 'Некорректное значение проверки правил',
  image: 'Некорректный адрес изображения',
  imageType: 'Аватар и обложка должны быть изображениями',
  managersOnly: 'Недостаточно прав для управления сообществом',
  ownerDeletes: 'Удалить сообщество может только его владелец',
  ownerLeaves: 'Владелец не может выйти из сообщества — удалите его или передайте права',
  notMember: 'Пользователь не состоит в сообществе',
  ownerStays: 'Владельца нельзя исключить из сообщества',
  invite: 'Приглашение недействительно или истекло',
  inviteExpired: 'Срок действия приглашения истёк',
  inviteUsedUp: 'Приглашение уже использовано максимальное число раз',
  inviteOptions: 'Некорректные параметры приглашения',
} as const;

const NAME_MAX = 60;
const DESCRIPTION_MAX = 200;
const RULES_MAX = 4000;
// Seven days is the longest expiry offered; a longer one would outlive what anyone asked for.
const EXPIRES_MAX_S = 7 * 24 * 3600;
const MAX_USES_MAX = 1000;

function serverName(raw: string): string {
  const name = raw.trim();
  if (name.length < 2 || name.length > NAME_MAX) throw badRequest(communityTexts.name);
  return name;
}

/** The community and the caller's membership; one the caller is not in looks exactly like one that does not exist. */
export function memberServer(db: Db, serverId: string, user: UserRow): { server: ServerRow; member: MemberRow } {
  const server = serverById(db, serverId);
  const member = server && membership(db, server.id, user.id);
  if (!server || !member) throw notFound(communityTexts.notFound);
  return { server, member };
}

/** The community when the caller manages it. */
export function managedServer(db: Db, serverId: string, user: UserRow): { server: ServerRow; member: MemberRow } {
  const found = memberServer(db, serverId, user);
  if (!isManager(found.server, user, found.member.role)) throw forbidden(communityTexts.managersOnly);
  return found;
}

export function communityRoutes(app: FastifyInstance, { db, hub, uploads }: ServiceContext): void {
  // The viewer's presence audience is worked out once per answer, however many communities it lists.
  const wireServer = (server: ServerRow, viewerId: string, audience = presenceAudience(db, viewerId)) => {
    const members = membersOf(db, server.id);
    const users = publicUsers(
      db,
      members.map((m) => m.user_id),
      audience,
    );
    return {
      id: server.id,
      name: server.name,
      ownerId: server.owner_id,
      description: server.description,
      avatarUrl: server.avatar_url,
      bannerUrl: server.banner_url,
      onboardingEnabled: server.onboarding_enabled === 1,
      rules: server.rules,
      createdAt: server.created_at,
      members: members.map((m) => ({ ...users.get(m.user_id)!, role: m.role, rulesAccepted: m.rules_accepted === 1 })),
      channels: channelsOf(db, server.id),
    };
  };

  /** A new image must be one of the caller's own uploads (or one the community already shows). */
  const imageField = (body: Body, key: 'avatarUrl' | 'bannerUrl', current: string | null, userId: string): string | null => {
    const url = body[key];
    if (url === null) return null;
    if (typeof url !== 'string' || !uploadUrlPattern.test(url)) throw badRequest(communityTexts.image);
    if (url !== current && !uploads.readable(userId, storedNameOf(url))?.mime.startsWith('image/')) {
      throw badRequest(communityTexts.imageType);
    }
    return url;
  };

  app.get('/servers', async (req) => {
    const { user } = requireSession(db, req);
    const audience = presenceAudience(db, user.id);
    return { servers: serversOf(db, user.id).map((s) => wireServer(s, user.id, audience)) };
  });

  app.post('/servers', async (req) => {
    const { user } = requireSession(db, req);
    const name = serverName(requiredText(objectBody(req.body), 'name', communityTexts.name));
    const id = createServer(db, user.id, name);
    return { server: wireServer(serverById(db, id)!, user.id) };
  });

  app.patch<{ Params: { serverId: string } }>('/servers/:serverId', async (req) => {
    const { user } = requireSession(db, req);
    const { server } = managedServer(db, req.params.serverId, user);
    const body = objectBody(req.body);
    const changes: Record<string, unknown> = {};
    if (body.name !== undefined) changes.name = serverName(requiredText(body, 'name', communityTexts.name));
    if (body.description !== undefined) {
      const d = body.description;
      if (d !== null && typeof d !== 'string') throw badRequest(communityTexts.description);
      const text = d === null ? '' : d.trim();
      if (text.length > DESCRIPTION_MAX) throw badRequest(communityTexts.description);
      changes.description = text === '' ? null : text;
    }
    if (body.rules !== undefined) {
      const r = body.rules;
      if (r !== null && typeof r !== 'string') throw badRequest(communityTexts.rules);
      const text = r ?? '';
      if (text.length > RULES_MAX) throw badRequest(communityTexts.rules);
      changes.rules = text;
    }
    if (body.onboardingEnabled !== undefined) {
      if (typeof body.onboardingEnabled !== 'boolean') throw badRequest(communityTexts.onboarding);
      changes.onboardingEnabled = body.onboardingEnabled;
    }
    if (body.avatarUrl !== undefined) changes.avatarUrl = imageField(body, 'avatarUrl', server.avatar_url, user.id);
    if (body.bannerUrl !== undefined) changes.bannerUrl = imageField(body, 'bannerUrl', server.banner_url, user.id);
    const next = {
      name: (changes.name as string | undefined) ?? server.name,
      description: 'description' in changes ? (changes.description as string | null) : server.description,
      rules: (changes.rules as string | undefined) ?? server.rules,
      onboarding: 'onboardingEnabled' in changes ? (changes.onboardingEnabled ? 1 : 0) : server.onboarding_enabled,
      avatar: 'avatarUrl' in changes ? (changes.avatarUrl as string | null) : server.avatar_url,
      banner: 'bannerUrl' in changes ? (changes.bannerUrl as string | null) : server.banner_url,
    };
    uploads.releasing((release) => {
      db.prepare(
        `UPDATE servers SET name = ?, description = ?, rules = ?, onboarding_enabled = ?, avatar_url = ?, banner_url = ?
         WHERE id = ?`,
      ).run(next.name, next.description, next.rules, next.onboarding, next.avatar, next.banner, server.id);
      if (next.avatar !== server.avatar_url) release(server.avatar_url);
      if (next.banner !== server.banner_url) release(server.banner_url);
    });
    if (Object.keys(changes).length > 0) hub.toUsers(memberIdsOf(db, server.id), 'server_updated', { serverId: server.id, ...changes });
    return {};
  });

  app.delete<{ Params: { serverId: string } }>('/servers/:serverId', async (req) => {
    const { user } = requireSession(db, req);
    const { server } = memberServer(db, req.params.serverId, user);
    if (server.owner_id !== user.id && user.is_admin !== 1) throw forbidden(communityTexts.ownerDeletes);
    const members = memberIdsOf(db, server.id);
    uploads.releasing((release) => deleteServer(db, server.id, release));
    hub.toUsers(members, 'server_access_revoked', { serverId: server.id });
    hub.broadcastPresence(); // co-members see each other's presence
    hub.accessChanged();
    return {};
  });

  app.post<{ Params: { serverId: string } }>('/servers/:serverId/accept-rules', async (req) => {
    const { user } = requireSession(db, req);
    const { server } = memberServer(db, req.params.serverId, user);
    db.prepare('UPDATE server_members SET rules_accepted = 1 WHERE server_id = ? AND user_id = ?').run(server.id, user.id);
    return {};
  });

  app.post<{ Params: { serverId: string } }>('/servers/:serverId/invites', async (req) => {
    const { user } = requireSession(db, req);
    const { server } = memberServer(db, req.params.serverId, user);
    const body = objectBody(req.body);
    const whole = (v: unknown, max: number): number => {
      if (v === undefined) return 0;
      if (typeof v !== 'number' || !Number.isInteger(v) || v < 0 || v > max) throw badRequest(communityTexts.inviteOptions);
      return v;
    };
    const maxUses = whole(body.maxUses, MAX_USES_MAX);
    const expiresIn = whole(body.expiresIn, EXPIRES_MAX_S);
    const code = newInviteCode();
    const expiresAt = expiresIn > 0 ? new Date(Date.now() + expiresIn * 1000).toISOString() : null;
    db.prepare(
      'INSERT INTO server_invites (code, server_id, created_by, max_uses, uses, expires_at, created_at) VALUES (?, ?, ?, ?, 0, ?, ?)',
    ).run(code, server.id, user.id, maxUses, expiresAt, nowIso());
    return { code };
  });

  app.post<{ Params: { code: string } }>('/invites/:code/join', async (req) => {
    const { user } = requireSession(db, req);
    objectBody(req.body);
    const state = inviteState(db, req.params.code.trim());
    if (!state.ok) {
      if (state.why === 'unknown') throw notFound(communityTexts.invite);
      throw new HttpError(410, state.why === 'expired' ? communityTexts.inviteExpired : communityTexts.inviteUsedUp, `invite_${state.why}`);
    }
    const { invite } = state;
    const server = serverById(db, invite.server_id)!;
    const ban = activeRestriction(db, 'ban', server.id, user.id);
    if (ban) throw new HttpError(403, bannedText(ban), 'community_banned');
    // Following an invite into a community one is already in changes nothing and uses nothing up.
    if (!membership(db, server.id, user.id)) {
      db.transaction(() => {
        addMember(db, server, user.id);
        db.prepare('UPDATE server_invites SET uses = uses + 1 WHERE code = ?').run(invite.code);
      })();
      hub.toUsers(
        memberIdsOf(db, server.id).filter((id) => id !== user.id),
        'server_structure_changed',
        { serverId: server.id },
      );
      hub.broadcastPresence(); // co-members see each other's presence
    }
    return { server: wireServer(server, user.id) };
  });
}
