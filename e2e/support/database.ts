import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
// The service's own SQLite driver reads its database, read-only, to see what the service really stored.
const Database = createRequire(join(root, 'service/package.json'))('better-sqlite3') as new (
  file: string,
  options: { readonly: boolean },
) => { prepare(sql: string): { all(...args: unknown[]): unknown[] }; close(): void };

export function storedDirectMessages(dataDir: string): string[] {
  const db = new Database(join(dataDir, 'solmarek.sqlite'), { readonly: true });
  try {
    return (db.prepare('SELECT content FROM dm_messages ORDER BY rowid').all() as Array<{ content: string }>).map((r) => r.content);
  } finally {
    db.close();
  }
}

export interface StoredAttachment {
  url: string;
  name: string;
  type: string;
  size: number;
}

/** The attachments of direct messages in the order they were sent. */
export function storedDmAttachments(dataDir: string): StoredAttachment[] {
  const db = new Database(join(dataDir, 'solmarek.sqlite'), { readonly: true });
  try {
    return db
      .prepare(
        'SELECT attachment_url AS url, attachment_name AS name, attachment_type AS type, attachment_size AS size FROM dm_messages WHERE attachment_url IS NOT NULL ORDER BY rowid',
      )
      .all() as StoredAttachment[];
  } finally {
    db.close();
  }
}

/** Reports kept for the administration console, oldest first. */
export function storedReports(dataDir: string): Array<{ reporter_id: string; target_type: string; target_id: string; reason: string }> {
  const db = new Database(join(dataDir, 'solmarek.sqlite'), { readonly: true });
  try {
    return db.prepare('SELECT reporter_id, target_type, target_id, reason FROM reports ORDER BY created_at').all() as Array<{
      reporter_id: string;
      target_type: string;
      target_id: string;
      reason: string;
    }>;
  } finally {
    db.close();
  }
}

/** Gives a user another public key in the service's records, as a service that swapped or re-registered it would. */
export function replacePublicKey(dataDir: string, userId: string, pubKey: string): void {
  const Writable = createRequire(join(root, 'service/package.json'))('better-sqlite3') as new (file: string) => {
    prepare(sql: string): { run(...args: unknown[]): { changes: number } };
    close(): void;
  };
  const db = new Writable(join(dataDir, 'solmarek.sqlite'));
  try {
    if (db.prepare('UPDATE users SET pub_key = ? WHERE id = ?').run(pubKey, userId).changes !== 1) throw new Error('no such user');
  } finally {
    db.close();
  }
}

/** Makes an invite's lifetime run out a second ago, as if its time had passed. */
export function expireInvite(dataDir: string, code: string): void {
  const Writable = createRequire(join(root, 'service/package.json'))('better-sqlite3') as new (file: string) => {
    prepare(sql: string): { run(...args: unknown[]): { changes: number } };
    close(): void;
  };
  const db = new Writable(join(dataDir, 'solmarek.sqlite'));
  try {
    const past = new Date(Date.now() - 1000).toISOString();
    if (db.prepare('UPDATE server_invites SET expires_at = ? WHERE code = ?').run(past, code).changes !== 1) throw new Error('no such invite');
  } finally {
    db.close();
  }
}
