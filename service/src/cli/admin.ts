import type { Db } from '../db/open.js';
import { revokeSessions } from '../auth/sessions.js';
import { recordAdminEvent } from '../realtime/admin-events.js';
import { ANNOUNCEMENT_BODY_MAX, ANNOUNCEMENT_TITLE_MAX, createAnnouncement } from '../store/announcements.js';
import { userByName, type UserRow } from '../store/users.js';
import { nowIso } from '../util/ids.js';

/** Administration from the service's command line; each returns the line to print. */

function existing(db: Db, username: string | undefined): UserRow {
  if (!username) throw new Error('a user name is required');
  const user = userByName(db, username);
  if (!user) throw new Error(`no user named ${username}`);
  return user;
}

export function makeAdmin(db: Db, username: string | undefined): string {
  const user = existing(db, username);
  db.prepare('UPDATE users SET is_admin = 1 WHERE id = ?').run(user.id);
  return `${user.username} is now an administrator`;
}

export function ban(db: Db, username: string | undefined, reason: string, days: number | null): string {
  const user = existing(db, username);
  if (reason.length > 200) throw new Error('the reason is longer than 200 characters');
  const until = days === null ? null : new Date(Date.now() + days * 86400000).toISOString();
  db.prepare('UPDATE users SET banned_at = ?, banned_until = ?, banned_reason = ? WHERE id = ?').run(
    nowIso(),
    until,
    reason.trim() === '' ? null : reason.trim(),
    user.id,
  );
  recordAdminEvent(db, 'sessions', user.id);
  return `${user.username} is banned${until ? ` until ${until}` : ''}`;
}

export function unban(db: Db, username: string | undefined): string {
  const user = existing(db, username);
  db.prepare('UPDATE users SET banned_at = NULL, banned_until = NULL, banned_reason = NULL WHERE id = ?').run(user.id);
  return `${user.username} is no longer banned`;
}

export function revokeTokens(db: Db, username: string | undefined): string {
  const user = existing(db, username);
  const count = revokeSessions(db, user.id);
  recordAdminEvent(db, 'sessions', user.id);
  return `revoked ${count} session token(s) of ${user.username}`;
}

export function announce(db: Db, title: string, body: string, author: string): string {
  const t = title.trim();
  const b = body.trim();
  if (!t || !b) throw new Error('both --title and --body are required');
  if (t.length > ANNOUNCEMENT_TITLE_MAX || b.length > ANNOUNCEMENT_BODY_MAX) throw new Error('the announcement is too long');
  const row = createAnnouncement(db, t, b, author);
  recordAdminEvent(db, 'announcement', row.id);
  return `announcement ${row.id} published`;
}
