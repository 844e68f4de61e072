import type { Db } from '../db/open.js';
import { newId, newSecret, nowIso, sha256 } from '../util/ids.js';
import { activeBan, type UserRow } from '../store/users.js';

/** Media tokens live long enough to outlast the client's 4-hour refresh with room to spare. */
export const MEDIA_TOKEN_TTL_MS = 12 * 60 * 60 * 1000;

/** A sign-in lasts this long; then the client asks for the password again. */
export const SESSION_TTL_MS = 30 * 24 * 60 * 60 * 1000;
// Sessions are stamped with ISO texts, which order as the times they name.
const liveSince = () => new Date(Date.now() - SESSION_TTL_MS).toISOString();

export interface Session {
  sessionId: string;
  user: UserRow;
}

/** Issues a session token; only its hash is kept. */
export function createSession(db: Db, userId: string): { token: string; sessionId: string } {
  const token = newSecret();
  const sessionId = newId();
  db.prepare('INSERT INTO sessions (id, user_id, token_hash, created_at) VALUES (?, ?, ?, ?)').run(
    sessionId,
    userId,
    sha256(token),
    nowIso(),
  );
  return { token, sessionId };
}

/** The live session behind a token, or undefined for an unknown or revoked one. Bans are the caller's to judge. */
export function findSession(db: Db, token: string): Session | undefined {
  const row = db
    .prepare(
      `SELECT s.id AS session_id, u.* FROM sessions s JOIN users u ON u.id = s.user_id
       WHERE s.token_hash = ? AND s.revoked_at IS NULL AND s.created_at > ?`,
    )
    .get(sha256(token), liveSince()) as (UserRow & { session_id: string }) | undefined;
  if (!row) return undefined;
  const { session_id, ...user } = row;
  return { sessionId: session_id, user };
}

export function sessionIsLive(db: Db, sessionId: string): boolean {
  const row = db
    .prepare(
      `SELECT u.* FROM sessions s JOIN users u ON u.id = s.user_id
       WHERE s.id = ? AND s.revoked_at IS NULL AND s.created_at > ?`,
    )
    .get(sessionId, liveSince()) as UserRow | undefined;
  return row !== undefined && !activeBan(row);
}

/** Revokes every session of the user except `keep`; their media tokens go with them. */
export function revokeSessions(db: Db, userId: string, keep?: string): number {
  const info = db
    .prepare('UPDATE sessions SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL AND id IS NOT ?')
    .run(nowIso(), userId, keep ?? null);
  db.prepare(
    'DELETE FROM media_tokens WHERE session_id IN (SELECT id FROM sessions WHERE user_id = ? AND revoked_at IS NOT NULL)',
  ).run(userId);
  return info.changes;
}

/** Ends one session (signing out on one device) with its media tokens. */
export function endSession(db: Db, sessionId: string): void {
  db.prepare('UPDATE sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL').run(nowIso(), sessionId);
  db.prepare('DELETE FROM media_tokens WHERE session_id = ?').run(sessionId);
}

export function createMediaToken(db: Db, sessionId: string): string {
  const token = newSecret();
  const now = Date.now();
  db.prepare('DELETE FROM media_tokens WHERE expires_at <= ?').run(now);
  db.prepare('INSERT INTO media_tokens (token_hash, session_id, expires_at) VALUES (?, ?, ?)').run(
    sha256(token),
    sessionId,
    now + MEDIA_TOKEN_TTL_MS,
  );
  return token;
}

/** The user behind an unexpired media token whose session and account are still in good standing. */
export function mediaTokenUser(db: Db, token: string): UserRow | undefined {
  const row = db
    .prepare(
      `SELECT u.* FROM media_tokens m JOIN sessions s ON s.id = m.session_id JOIN users u ON u.id = s.user_id
       WHERE m.token_hash = ? AND m.expires_at > ? AND s.revoked_at IS NULL AND s.created_at > ?`,
    )
    .get(sha256(token), Date.now(), liveSince()) as UserRow | undefined;
  return row && !activeBan(row) ? row : undefined;
}
