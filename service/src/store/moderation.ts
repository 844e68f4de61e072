// Ranks, mutes, bans and the log of moderation and role changes inside a community.
import type { Db } from '../db/open.js';
import type { MemberRole, ServerRow } from './communities.js';
import type { UserRow } from './users.js';
import { newId, nowIso } from '../util/ids.js';

const ROLE_RANK: Record<string, number> = { owner: 0, admin: 1, moderator: 2 };
/** The rank of the plain member; a lower rank is higher. */
export const MEMBER_RANK = 3;

/** The owner (named by the community) ranks 0, whatever the stored role says; unknown roles count as member. */
export function rankOf(server: ServerRow, userId: string, role: MemberRole | string | undefined): number {
  if (server.owner_id === userId) return 0;
  return ROLE_RANK[role ?? ''] ?? MEMBER_RANK;
}

/** The owner, a service administrator, or an administrator of the community. */
export function isManager(server: ServerRow, user: UserRow, role: MemberRole | string | undefined): boolean {
  return server.owner_id === user.id || user.is_admin === 1 || role === 'admin';
}

/** A restriction in force: `until` is null when it has no end. */
export interface Restriction {
  reason: string;
  until: string | null;
}

type Kind = 'mute' | 'ban';
const TABLE: Record<Kind, string> = { mute: 'server_mutes', ban: 'server_bans' };

/** The mute or ban of a user in a community when it is still in force; an ended one is forgotten. */
export function activeRestriction(db: Db, kind: Kind, serverId: string, userId: string, now = Date.now()): Restriction | undefined {
  const row = db.prepare(`SELECT reason, ends_at AS until FROM ${TABLE[kind]} WHERE server_id = ? AND user_id = ?`).get(serverId, userId) as
    | Restriction
    | undefined;
  if (!row) return undefined;
  if (row.until !== null && Date.parse(row.until) <= now) {
    liftRestriction(db, kind, serverId, userId);
    return undefined;
  }
  return row;
}

/** Mutes or bans a user for `minutes` from now, or with no end; a new one replaces the old. */
export function restrict(
  db: Db,
  kind: Kind,
  serverId: string,
  userId: string,
  byId: string,
  reason: string,
  minutes: number | null,
): void {
  const until = minutes === null ? null : new Date(Date.now() + minutes * 60_000).toISOString();
  db.prepare(
    `INSERT OR REPLACE INTO ${TABLE[kind]} (server_id, user_id, reason, ends_at, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?)`,
  ).run(serverId, userId, reason, until, byId, nowIso());
}

/** Answers whether there was anything to lift. */
export function liftRestriction(db: Db, kind: Kind, serverId: string, userId: string): boolean {
  return db.prepare(`DELETE FROM ${TABLE[kind]} WHERE server_id = ? AND user_id = ?`).run(serverId, userId).changes > 0;
}

export interface BanRow {
  user_id: string;
  reason: string;
  until: string | null;
  created_at: string;
}

/** The bans of a community still in force, the newest first. */
export function bansOf(db: Db, serverId: string, now = Date.now()): BanRow[] {
  const rows = db
    .prepare('SELECT user_id, reason, ends_at AS until, created_at FROM server_bans WHERE server_id = ? ORDER BY created_at DESC, rowid DESC')
    .all(serverId) as BanRow[];
  return rows.filter((r) => r.until === null || Date.parse(r.until) > now);
}

export type AuditAction = 'ban' | 'unban' | 'kick' | 'mute' | 'unmute' | 'change_role';

/** The name a user is shown by in the log, taken at the time of the action. */
export const loggedName = (user: Pick<UserRow, 'display_name' | 'username'>): string => user.display_name || user.username;

export function addAuditEntry(
  db: Db,
  entry: { serverId: string; action: AuditAction; actor: UserRow; target: UserRow; details: string | null },
): void {
  db.prepare(
    `INSERT INTO server_audit (id, server_id, action, admin_id, admin_name, target_id, target_name, details, created_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  ).run(
    newId(),
    entry.serverId,
    entry.action,
    entry.actor.id,
    loggedName(entry.actor),
    entry.target.id,
    loggedName(entry.target),
    entry.details,
    nowIso(),
  );
}

export const AUDIT_PAGE = 100;

/** The latest entries of a community's log, the newest first. */
export function auditLog(db: Db, serverId: string): Record<string, unknown>[] {
  const rows = db
    .prepare(
      `SELECT id, action, admin_name, target_id, target_name, details, created_at FROM server_audit
       WHERE server_id = ? ORDER BY seq DESC LIMIT ?`,
    )
    .all(serverId, AUDIT_PAGE) as {
    id: string;
    action: string;
    admin_name: string;
    target_id: string;
    target_name: string;
    details: string | null;
    created_at: string;
  }[];
  return rows.map((r) => ({
    id: r.id,
    action: r.action,
    adminName: r.admin_name,
    targetId: r.target_id,
    targetName: r.target_name,
    ...(r.details ? { details: r.details } : {}),
    createdAt: r.created_at,
  }));
}

/** A span of minutes in short Russian units: "45 мин", "1 ч 30 мин", "2 дн. 3 ч". */
export function minutesText(minutes: number): string {
  const m = Math.max(1, Math.ceil(minutes));
  const days = Math.floor(m / 1440);
  const hours = Math.floor((m % 1440) / 60);
  const mins = m % 60;
  const parts: string[] = [];
  if (days) parts.push(`${days} дн.`);
  if (hours) parts.push(`${hours} ч`);
  // Minutes matter below a day; past it they would only clutter the text.
  if (mins && !days) parts.push(`${mins} мин`);
  return parts.join(' ');
}

/** What remains of a restriction with an end, in the same units. */
export function remainingText(until: string, now = Date.now()): string {
  return minutesText((Date.parse(until) - now) / 60_000);
}

/** What a muted member is told when trying to post. */
export function mutedText(mute: Restriction, now = Date.now()): string {
  const base = 'Вы в муте в этом сообществе и не можете писать';
  return mute.until === null ? `${base}, пока мут не снимут` : `${base} ещё ${remainingText(mute.until, now)}`;
}

/** What a banned user is told when trying to come back. */
export function bannedText(ban: Restriction, now = Date.now()): string {
  const base = 'Вы заблокированы в этом сообществе';
  return ban.until === null ? base : `${base} ещё на ${remainingText(ban.until, now)}`;
}
