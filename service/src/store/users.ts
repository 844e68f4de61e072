import type { Db } from '../db/open.js';

export interface UserRow {
  id: string;
  username: string;
  display_name: string | null;
  password_hash: string;
  avatar_url: string | null;
  is_admin: number;
  is_guest: number;
  dnd_enabled: number;
  notify_dm: number;
  notify_mention: number;
  notify_call: number;
  status_text: string | null;
  last_seen_at: string | null;
  created_at: string;
  banned_at: string | null;
  banned_until: string | null;
  banned_reason: string | null;
  pub_key: string | null;
  enc_priv_key: string | null;
  announcements_seen_at: string | null;
}

/**
 * A user as embedded in other records (senders, friends, members). The status line and last-seen time are
 * presence: they travel only to people entitled to it (friends, conversation peers, the user, administrators).
 */
export interface PublicUser {
  id: string;
  username: string;
  displayName: string | null;
  avatarUrl: string | null;
  isAdmin: boolean;
  isGuest: boolean;
  statusText?: string | null;
  lastSeenAt?: string | null;
}

/** The full record the owner of the account receives. */
export interface OwnUser extends PublicUser {
  statusText: string | null;
  lastSeenAt: string | null;
  dndEnabled: boolean;
  notifyDm: boolean;
  notifyMention: boolean;
  notifyCall: boolean;
}

/** The identity of a user, without presence. */
export function publicUser(row: UserRow): PublicUser {
  return {
    id: row.id,
    username: row.username,
    displayName: row.display_name,
    avatarUrl: row.avatar_url,
    isAdmin: row.is_admin === 1,
    isGuest: row.is_guest === 1,
  };
}

/** The identity with the status line and last-seen time, for a viewer entitled to the user's presence. */
export function presentUser(row: UserRow): PublicUser & { statusText: string | null; lastSeenAt: string | null } {
  return { ...publicUser(row), statusText: row.status_text, lastSeenAt: row.last_seen_at };
}

export function ownUser(row: UserRow): OwnUser {
  return {
    ...presentUser(row),
    dndEnabled: row.dnd_enabled === 1,
    notifyDm: row.notify_dm === 1,
    notifyMention: row.notify_mention === 1,
    notifyCall: row.notify_call === 1,
  };
}

/** Stand-in for a sender whose account no longer exists. */
export function removedUser(id: string): PublicUser {
  return {
    id,
    username: 'deleted',
    displayName: 'Удалённый пользователь',
    avatarUrl: null,
    isAdmin: false,
    isGuest: false,
  };
}

export function userById(db: Db, id: string): UserRow | undefined {
  return db.prepare('SELECT * FROM users WHERE id = ?').get(id) as UserRow | undefined;
}

export function userByName(db: Db, username: string): UserRow | undefined {
  return db.prepare('SELECT * FROM users WHERE username = ?').get(username) as UserRow | undefined;
}

/**
 * Public records for many ids at once; unknown ids map to the removed-user stand-in. Presence is included for
 * the ids in `withPresence` only: those whose presence the viewer may learn.
 */
export function publicUsers(db: Db, ids: Iterable<string>, withPresence?: ReadonlySet<string>): Map<string, PublicUser> {
  const unique = [...new Set(ids)];
  const out = new Map<string, PublicUser>();
  if (unique.length === 0) return out;
  const rows = db
    .prepare(`SELECT * FROM users WHERE id IN (SELECT value FROM json_each(?))`)
    .all(JSON.stringify(unique)) as UserRow[];
  for (const row of rows) out.set(row.id, withPresence?.has(row.id) ? presentUser(row) : publicUser(row));
  for (const id of unique) if (!out.has(id)) out.set(id, removedUser(id));
  return out;
}

/** A ban is in force when it is set and has no end or an end in the future. */
export function activeBan(row: UserRow, now = Date.now()): boolean {
  if (!row.banned_at) return false;
  return row.banned_until === null || Date.parse(row.banned_until) > now;
}

/** The text a banned user sees on the blocked-account screen. */
export function banText(row: UserRow): string {
  let text = 'Аккаунт заблокирован администратором';
  if (row.banned_reason) text += `. Причина: ${row.banned_reason}`;
  if (row.banned_until) {
    const until = new Date(row.banned_until);
    const day = String(until.getUTCDate()).padStart(2, '0');
    const month = String(until.getUTCMonth() + 1).padStart(2, '0');
    text += `. Срок: до ${day}.${month}.${until.getUTCFullYear()}`;
  }
  return text;
}
