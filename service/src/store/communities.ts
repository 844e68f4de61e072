import { randomBytes } from 'node:crypto';
import type { Db } from '../db/open.js';
import type { Release } from './files.js';
import { deleteDiscussionsOf } from './discussions.js';
import { newId, nowIso } from '../util/ids.js';

export type MemberRole = 'owner' | 'admin' | 'moderator' | 'member';

export interface ServerRow {
  id: string;
  name: string;
  owner_id: string;
  description: string | null;
  avatar_url: string | null;
  banner_url: string | null;
  onboarding_enabled: number;
  rules: string;
  created_at: string;
}

export interface MemberRow {
  user_id: string;
  role: MemberRole;
  rules_accepted: number;
}

export interface ChannelRow {
  id: string;
  name: string;
  type: 'text' | 'voice';
}

export function serverById(db: Db, serverId: string): ServerRow | undefined {
  return db.prepare('SELECT * FROM servers WHERE id = ?').get(serverId) as ServerRow | undefined;
}

export function membership(db: Db, serverId: string, userId: string): MemberRow | undefined {
  return db
    .prepare('SELECT user_id, role, rules_accepted FROM server_members WHERE server_id = ? AND user_id = ?')
    .get(serverId, userId) as MemberRow | undefined;
}

/**
 * A member who joined while the rules check was on and has not accepted them yet: they see the community
 * but take no part in it. The staff (owner, administrators, moderators) are never held.
 */
export function mustAcceptRules(db: Db, serverId: string, userId: string): boolean {
  const row = db
    .prepare(
      `SELECT s.onboarding_enabled AS gate, s.owner_id AS owner, m.role, m.rules_accepted AS accepted
       FROM servers s JOIN server_members m ON m.server_id = s.id WHERE s.id = ? AND m.user_id = ?`,
    )
    .get(serverId, userId) as { gate: number; owner: string; role: string; accepted: number } | undefined;
  if (!row || row.gate !== 1 || row.accepted === 1 || row.owner === userId) return false;
  return row.role !== 'owner' && row.role !== 'admin' && row.role !== 'moderator';
}

/** Members in the order they joined. */
export function membersOf(db: Db, serverId: string): MemberRow[] {
  return db
    .prepare('SELECT user_id, role, rules_accepted FROM server_members WHERE server_id = ? ORDER BY joined_at, rowid')
    .all(serverId) as MemberRow[];
}

export function memberIdsOf(db: Db, serverId: string): string[] {
  return membersOf(db, serverId).map((m) => m.user_id);
}

export function channelsOf(db: Db, serverId: string): ChannelRow[] {
  return db
    .prepare('SELECT id, name, type FROM channels WHERE server_id = ? ORDER BY position, rowid')
    .all(serverId) as ChannelRow[];
}

/** Communities the user belongs to, the oldest membership first. */
export function serversOf(db: Db, userId: string): ServerRow[] {
  return db
    .prepare(
      `SELECT s.* FROM servers s JOIN server_members m ON m.server_id = s.id WHERE m.user_id = ?
       ORDER BY m.joined_at, m.rowid`,
    )
    .all(userId) as ServerRow[];
}

/** Communities both users belong to, by name, for the direct conversation's panel. */
export function commonServers(db: Db, userId: string, otherId: string): { id: string; name: string }[] {
  return db
    .prepare(
      `SELECT s.id, s.name FROM servers s
       JOIN server_members a ON a.server_id = s.id AND a.user_id = ?
       JOIN server_members b ON b.server_id = s.id AND b.user_id = ?
       ORDER BY s.name COLLATE NOCASE, s.id`,
    )
    .all(userId, otherId) as { id: string; name: string }[];
}

/** A new community with its owner and the rooms every community starts with. */
export function createServer(db: Db, ownerId: string, name: string): string {
  const id = newId();
  const now = nowIso();
  db.transaction(() => {
    db.prepare('INSERT INTO servers (id, name, owner_id, created_at) VALUES (?, ?, ?, ?)').run(id, name, ownerId, now);
    db.prepare(
      `INSERT INTO server_members (server_id, user_id, role, rules_accepted, joined_at) VALUES (?, ?, 'owner', 1, ?)`,
    ).run(id, ownerId, now);
    const channel = db.prepare('INSERT INTO channels (id, server_id, name, type, position, created_at) VALUES (?, ?, ?, ?, ?, ?)');
    channel.run(newId(), id, 'общий', 'text', 0, now);
    channel.run(newId(), id, 'Общий голосовой', 'voice', 1, now);
  })();
  return id;
}

/**
 * Adds a member. Whoever joins while the rules check is on has the rules still to accept; whoever joined
 * before it was switched on is not stopped by it afterwards.
 */
export function addMember(db: Db, server: ServerRow, userId: string): void {
  db.prepare(
    `INSERT OR IGNORE INTO server_members (server_id, user_id, role, rules_accepted, joined_at) VALUES (?, ?, 'member', ?, ?)`,
  ).run(server.id, userId, server.onboarding_enabled ? 0 : 1, nowIso());
}

/** Deletes a community with everything in it; its images go to `release`. */
export function deleteServer(db: Db, serverId: string, release: Release): void {
  const server = serverById(db, serverId);
  release(server?.avatar_url, server?.banner_url);
  deleteDiscussionsOf(db, serverId, release);
  db.prepare('DELETE FROM servers WHERE id = ?').run(serverId);
}

/**
 * Takes every community membership away from a user whose account goes. A community it owned passes to the
 * longest-standing member, preferring its administrators; one left with nobody is deleted. Answers, per
 * community, who was in it before, so they can be told.
 */
export function dropMemberships(db: Db, userId: string, release: Release): { serverId: string; members: string[] }[] {
  const out: { serverId: string; members: string[] }[] = [];
  for (const server of serversOf(db, userId)) {
    const before = membersOf(db, server.id);
    db.prepare('DELETE FROM server_members WHERE server_id = ? AND user_id = ?').run(server.id, userId);
    const rest = before.filter((m) => m.user_id !== userId);
    if (rest.length === 0) {
      deleteServer(db, server.id, release);
    } else if (server.owner_id === userId) {
      const heir = rest.find((m) => m.role === 'admin') ?? rest[0];
      db.prepare('UPDATE servers SET owner_id = ? WHERE id = ?').run(heir.user_id, server.id);
      db.prepare(`UPDATE server_members SET role = 'owner', rules_accepted = 1 WHERE server_id = ? AND user_id = ?`).run(
        server.id,
        heir.user_id,
      );
    }
    out.push({ serverId: server.id, members: before.map((m) => m.user_id) });
  }
  return out;
}

// Invite codes: letters and digits without the look-alikes, easy to read out and type.
const CODE_ALPHABET = 'abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789';

export function newInviteCode(): string {
  const bytes = randomBytes(10);
  let code = '';
  for (const b of bytes) code += CODE_ALPHABET[b % CODE_ALPHABET.length];
  return code;
}

export interface InviteRow {
  code: string;
  server_id: string;
  max_uses: number;
  uses: number;
  expires_at: string | null;
}

export type InviteState = { ok: true; invite: InviteRow } | { ok: false; why: 'unknown' | 'expired' | 'used_up' };

/** Whether the invite can still be used: it exists, has not expired and has uses left. */
export function inviteState(db: Db, code: string, now = Date.now()): InviteState {
  const invite = db.prepare('SELECT * FROM server_invites WHERE code = ?').get(code) as InviteRow | undefined;
  if (!invite) return { ok: false, why: 'unknown' };
  if (invite.expires_at !== null && Date.parse(invite.expires_at) <= now) return { ok: false, why: 'expired' };
  if (invite.max_uses > 0 && invite.uses >= invite.max_uses) return { ok: false, why: 'used_up' };
  return { ok: true, invite };
}

/** The community of a voice channel, or undefined when the id names no voice channel. */
export function voiceChannelServer(db: Db, channelId: string): string | undefined {
  const row = db.prepare("SELECT server_id FROM channels WHERE id = ? AND type = 'voice'").get(channelId) as
    | { server_id: string }
    | undefined;
  return row?.server_id;
}
