// Uploaded files: who may read one, and when one goes. A file lives while a message or an avatar refers to
// it (or, not yet used, while its uploader has it); it is removed together with its last reference.
import { readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import type { Db } from '../db/open.js';

const PREFIX = '/uploads/';
/** A file uploaded and never used is kept this long for the message or avatar it was meant for. */
export const UNUSED_FILE_TTL_MS = 24 * 60 * 60 * 1000;

export const storedNameOf = (url: string): string => url.slice(PREFIX.length);
export const urlOf = (storedName: string): string => PREFIX + storedName;

export type Release = (...urls: (string | null | undefined)[]) => void;

// Every place a stored file can be referred to from. Adding a new kind of record with a file means a line here.
const REFERENCED = `(
  EXISTS (SELECT 1 FROM dm_messages WHERE attachment_url = :url)
  OR EXISTS (SELECT 1 FROM group_messages WHERE attachment_url = :url)
  OR EXISTS (SELECT 1 FROM users WHERE avatar_url = :url)
  OR EXISTS (SELECT 1 FROM group_dms WHERE avatar_url = :url)
  OR EXISTS (SELECT 1 FROM servers WHERE avatar_url = :url OR banner_url = :url)
  OR EXISTS (SELECT 1 FROM discussion_posts WHERE attachment_url = :url)
)`;

// A user's avatar is part of the public user record, so every signed-in user may see it.
const READABLE_BY = `(
  f.uploader_id = :user
  OR EXISTS (SELECT 1 FROM users WHERE avatar_url = :url)
  OR EXISTS (SELECT 1 FROM dm_messages WHERE attachment_url = :url AND (sender_id = :user OR recipient_id = :user))
  OR EXISTS (SELECT 1 FROM group_messages g JOIN group_members m ON m.group_id = g.group_id AND m.user_id = :user
             WHERE g.attachment_url = :url)
  OR EXISTS (SELECT 1 FROM group_dms g JOIN group_members m ON m.group_id = g.id AND m.user_id = :user
             WHERE g.avatar_url = :url)
  OR EXISTS (SELECT 1 FROM servers s JOIN server_members m ON m.server_id = s.id AND m.user_id = :user
             WHERE s.avatar_url = :url OR s.banner_url = :url)
  OR EXISTS (SELECT 1 FROM discussion_posts p JOIN discussions d ON d.id = p.discussion_id
             JOIN server_members m ON m.server_id = d.server_id AND m.user_id = :user WHERE p.attachment_url = :url)
)`;

export interface FileRow {
  stored_name: string;
  original_name: string;
  mime: string;
  size: number;
  uploader_id: string | null;
  created_at: string;
}

export class Uploads {
  constructor(
    private readonly db: Db,
    readonly dir: string,
  ) {}

  /** The file's record when `userId` may read it, else undefined (unknown and forbidden look the same). */
  readable(userId: string, storedName: string): FileRow | undefined {
    return this.db
      .prepare(`SELECT f.* FROM files f WHERE f.stored_name = :name AND ${READABLE_BY}`)
      .get({ name: storedName, url: urlOf(storedName), user: userId }) as FileRow | undefined;
  }

  /** Bytes the user's uploads take now. */
  usedBytes(userId: string): number {
    return (this.db.prepare('SELECT COALESCE(SUM(size), 0) AS n FROM files WHERE uploader_id = ?').get(userId) as { n: number })
      .n;
  }

  /**
   * Runs `work` in one transaction; the files it hands to `release` lose a reference there. Those left with
   * none lose their row in the same transaction and their bytes once it has committed.
   */
  releasing<T>(work: (release: Release) => T): T {
    const candidates = new Set<string>();
    const release: Release = (...urls) => {
      for (const url of urls) if (url && url.startsWith(PREFIX)) candidates.add(url);
    };
    const gone: string[] = [];
    const result = this.db.transaction(() => {
      const value = work(release);
      const referenced = this.db.prepare(`SELECT ${REFERENCED} AS used`);
      const drop = this.db.prepare('DELETE FROM files WHERE stored_name = ?');
      for (const url of candidates) {
        if ((referenced.get({ url }) as { used: number }).used) continue;
        if (drop.run(storedNameOf(url)).changes > 0) gone.push(storedNameOf(url));
      }
      return value;
    })();
    for (const name of gone) rmSync(join(this.dir, name), { force: true });
    return result;
  }

  /** Hands every file the user uploaded to `release` (for the deletion of the account). */
  releaseUploadsOf(userId: string, release: Release): void {
    const rows = this.db.prepare('SELECT stored_name FROM files WHERE uploader_id = ?').all(userId) as { stored_name: string }[];
    for (const r of rows) release(urlOf(r.stored_name));
  }

  /** Bytes the uploads of all guest accounts take now. */
  guestBytes(): number {
    return (
      this.db
        .prepare('SELECT COALESCE(SUM(f.size), 0) AS n FROM files f JOIN users u ON u.id = f.uploader_id WHERE u.is_guest = 1')
        .get() as { n: number }
    ).n;
  }

  /** Removes every upload that was never used and is older than the grace period, whoever made it. */
  dropAllStaleUnused(now = Date.now()): void {
    const cutoff = new Date(now - UNUSED_FILE_TTL_MS).toISOString();
    const rows = this.db.prepare('SELECT stored_name FROM files WHERE created_at < ?').all(cutoff) as { stored_name: string }[];
    if (rows.length > 0) this.releasing((release) => rows.forEach((r) => release(urlOf(r.stored_name))));
  }

  /** Removes the user's uploads that were never used and are older than the grace period. */
  dropStaleUnused(userId: string, now = Date.now()): void {
    const cutoff = new Date(now - UNUSED_FILE_TTL_MS).toISOString();
    const rows = this.db
      .prepare('SELECT stored_name FROM files WHERE uploader_id = ? AND created_at < ?')
      .all(userId, cutoff) as { stored_name: string }[];
    if (rows.length > 0) this.releasing((release) => rows.forEach((r) => release(urlOf(r.stored_name))));
  }

  /** At start: bytes without a row (an upload cut off by a crash, a removal cut off after its commit) go. */
  removeStrays(): void {
    const known = this.db.prepare('SELECT 1 FROM files WHERE stored_name = ?');
    for (const name of readdirSync(this.dir)) {
      if (!known.get(name)) rmSync(join(this.dir, name), { force: true });
    }
  }
}
