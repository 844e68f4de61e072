import type { Db } from '../db/open.js';
import type { Release } from './files.js';
import { nowIso } from '../util/ids.js';

export const GROUP_MAX_MEMBERS = 10;

export interface GroupRow {
  id: string;
  name: string;
  owner_id: string;
  avatar_url: string | null;
  created_at: string;
  updated_at: string;
}

export function groupById(db: Db, groupId: string): GroupRow | undefined {
  return db.prepare('SELECT * FROM group_dms WHERE id = ?').get(groupId) as GroupRow | undefined;
}

export function memberIds(db: Db, groupId: string): string[] {
  return (
    db.prepare('SELECT user_id FROM group_members WHERE group_id = ? ORDER BY added_at, rowid').all(groupId) as {
      user_id: string;
    }[]
  ).map((r) => r.user_id);
}

export function isMember(db: Db, groupId: string, userId: string): boolean {
  return db.prepare('SELECT 1 FROM group_members WHERE group_id = ? AND user_id = ?').get(groupId, userId) !== undefined;
}

export function groupIdsOf(db: Db, userId: string): string[] {
  return (db.prepare('SELECT group_id FROM group_members WHERE user_id = ?').all(userId) as { group_id: string }[]).map(
    (r) => r.group_id,
  );
}

export function addMembers(db: Db, groupId: string, userIds: string[]): void {
  const lastSeq =
    (db.prepare('SELECT MAX(seq) AS s FROM group_messages WHERE group_id = ?').get(groupId) as { s: number | null }).s ??
    0;
  const insert = db.prepare(
    'INSERT OR IGNORE INTO group_members (group_id, user_id, joined_seq, last_read_seq, added_at) VALUES (?, ?, 0, ?, ?)',
  );
  // A newcomer starts with everything already sent counted as read.
  for (const id of userIds) insert.run(groupId, id, lastSeq, nowIso());
}

/** Deletes a group with its messages and their reactions; its files go to `release`. */
export function deleteGroup(db: Db, groupId: string, release: Release): void {
  const files = db
    .prepare('SELECT DISTINCT attachment_url AS url FROM group_messages WHERE group_id = ? AND attachment_url IS NOT NULL')
    .all(groupId) as { url: string }[];
  release(groupById(db, groupId)?.avatar_url, ...files.map((f) => f.url));
  db.prepare(
    `DELETE FROM reactions WHERE kind = 'group' AND message_id IN (SELECT id FROM group_messages WHERE group_id = ?)`,
  ).run(groupId);
  db.prepare('DELETE FROM group_dms WHERE id = ?').run(groupId);
}

/**
 * Takes a user out of a group. When the owner goes, the longest-standing member takes over; a group left
 * with nobody is deleted (its files go to `release`). Answers who was in the group before, so they can be told.
 */
export function removeMember(db: Db, groupId: string, userId: string, release: Release): string[] {
  const before = memberIds(db, groupId);
  db.transaction(() => {
    db.prepare('DELETE FROM group_members WHERE group_id = ? AND user_id = ?').run(groupId, userId);
    const rest = before.filter((id) => id !== userId);
    if (rest.length === 0) {
      deleteGroup(db, groupId, release);
      return;
    }
    const group = groupById(db, groupId);
    if (group && group.owner_id === userId) {
      db.prepare('UPDATE group_dms SET owner_id = ? WHERE id = ?').run(rest[0], groupId);
    }
  })();
  return before;
}
