import type { Db } from '../db/open.js';
import type { Release } from './files.js';

export function areFriends(db: Db, a: string, b: string): boolean {
  return db.prepare('SELECT 1 FROM friendships WHERE user_id = ? AND friend_id = ?').get(a, b) !== undefined;
}

/** True when either user has blocked the other. */
export function blockedEitherWay(db: Db, a: string, b: string): boolean {
  return (
    db
      .prepare(
        'SELECT 1 FROM blocks WHERE (blocker_id = ? AND blocked_id = ?) OR (blocker_id = ? AND blocked_id = ?)',
      )
      .get(a, b, b, a) !== undefined
  );
}

export function friendIds(db: Db, userId: string): string[] {
  return (db.prepare('SELECT friend_id FROM friendships WHERE user_id = ?').all(userId) as { friend_id: string }[]).map(
    (r) => r.friend_id,
  );
}

/** Ends a friendship and any pending request between the two, in both directions. */
export function unfriend(db: Db, a: string, b: string): void {
  db.prepare('DELETE FROM friendships WHERE (user_id = ? AND friend_id = ?) OR (user_id = ? AND friend_id = ?)').run(
    a,
    b,
    b,
    a,
  );
  db.prepare('DELETE FROM friend_requests WHERE (from_id = ? AND to_id = ?) OR (from_id = ? AND to_id = ?)').run(
    a,
    b,
    b,
    a,
  );
}

/**
 * Removes the whole direct conversation of a pair, for both of them; its files go to `release`. Run it inside
 * the caller's transaction (`Uploads.releasing`) so a failure leaves the conversation whole.
 */
export function deleteConversation(db: Db, a: string, b: string, release: Release): number {
  const ids = `SELECT id FROM dm_messages WHERE (sender_id = ? AND recipient_id = ?) OR (sender_id = ? AND recipient_id = ?)`;
  const files = db
    .prepare(
      `SELECT DISTINCT attachment_url AS url FROM dm_messages
       WHERE ((sender_id = ? AND recipient_id = ?) OR (sender_id = ? AND recipient_id = ?)) AND attachment_url IS NOT NULL`,
    )
    .all(a, b, b, a) as { url: string }[];
  release(...files.map((f) => f.url));
  db.prepare(`DELETE FROM reactions WHERE kind = 'dm' AND message_id IN (${ids})`).run(a, b, b, a);
  db.prepare('DELETE FROM dm_reads WHERE (reader_id = ? AND peer_id = ?) OR (reader_id = ? AND peer_id = ?)').run(a, b, b, a);
  return db
    .prepare('DELETE FROM dm_messages WHERE (sender_id = ? AND recipient_id = ?) OR (sender_id = ? AND recipient_id = ?)')
    .run(a, b, b, a).changes;
}

/**
 * Whose presence (online state, status line, last-seen time) a user may learn: friends and conversation
 * peers (a direct conversation both have written in, shared groups and communities), never across a block.
 * A message nobody answered opens nothing: anyone may write to anyone. The relation is symmetric, so these
 * are also the users who may learn this user's presence.
 */
export function presenceAudience(db: Db, userId: string): Set<string> {
  const rows = db
    .prepare(
      `SELECT id FROM (
         SELECT friend_id AS id FROM friendships WHERE user_id = ?
         UNION
         SELECT mine.recipient_id AS id FROM dm_messages mine WHERE mine.sender_id = ?
           AND EXISTS (SELECT 1 FROM dm_messages theirs WHERE theirs.sender_id = mine.recipient_id AND theirs.recipient_id = ?)
         UNION
         SELECT other.user_id AS id FROM group_members mine
         JOIN group_members other ON other.group_id = mine.group_id WHERE mine.user_id = ?
         UNION
         SELECT other.user_id AS id FROM server_members mine
         JOIN server_members other ON other.server_id = mine.server_id WHERE mine.user_id = ?
       )
       WHERE id IS NOT NULL AND id != ?
         AND id NOT IN (SELECT blocked_id FROM blocks WHERE blocker_id = ?)
         AND id NOT IN (SELECT blocker_id FROM blocks WHERE blocked_id = ?)`,
    )
    .all(userId, userId, userId, userId, userId, userId, userId, userId) as { id: string }[];
  return new Set(rows.map((r) => r.id));
}

/** True when `blocker` has blocked `other`. */
export function hasBlocked(db: Db, blocker: string, other: string): boolean {
  return db.prepare('SELECT 1 FROM blocks WHERE blocker_id = ? AND blocked_id = ?').get(blocker, other) !== undefined;
}

/** True when this message made the pair's conversation an answered one: the sender's first, after the other's. */
export function firstAnswer(db: Db, senderId: string, recipientId: string): boolean {
  const row = db
    .prepare(
      `SELECT (SELECT COUNT(*) FROM (SELECT 1 FROM dm_messages WHERE sender_id = ? AND recipient_id = ? LIMIT 2)) AS mine,
              EXISTS (SELECT 1 FROM dm_messages WHERE sender_id = ? AND recipient_id = ?) AS theirs`,
    )
    .get(senderId, recipientId, recipientId, senderId) as { mine: number; theirs: number };
  return row.mine === 1 && row.theirs === 1;
}
