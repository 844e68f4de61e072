import Database from 'better-sqlite3';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { adminSchema, schema } from './schema.js';

export type Db = Database.Database;

/** Opens (creating on first use) the service's database inside the data folder. */
export function openDatabase(dataDir: string): Db {
  mkdirSync(dataDir, { recursive: true });
  const db = new Database(join(dataDir, 'solmarek.sqlite'));
  // WAL lets the admin command line write while a running server reads.
  db.pragma('journal_mode = WAL');
  db.pragma('busy_timeout = 5000');
  // With WAL, NORMAL keeps the database consistent across crashes and avoids an fsync per message.
  db.pragma('synchronous = NORMAL');
  db.pragma('foreign_keys = ON');
  db.exec(schema);
  db.exec(adminSchema);
  return db;
}
