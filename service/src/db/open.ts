import Database from 'better-sqlite3';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { adminSchema, schema } from './schema.js';
import { keepStatements } from './statements.js';

export type Db = Database.Database;

/**
 * How hard a commit waits for the disk. `full`: an acknowledged message survives a power cut. `normal` is kept
 * only to measure what that costs (bench/service/realtime-throughput.mjs).
 */
export type Durability = 'full' | 'normal';

/** Opens (creating on first use) the service's database inside the data folder. */
export function openDatabase(dataDir: string, durability: Durability = 'full'): Db {
  mkdirSync(dataDir, { recursive: true });
  const db = new Database(join(dataDir, 'solmarek.sqlite'));
  // WAL lets the admin command line write while a running server reads.
  db.pragma('journal_mode = WAL');
  db.pragma('busy_timeout = 5000');
  // With WAL, NORMAL stays consistent after a power cut but may lose the last commits, which the clients were
  // already told had been stored; FULL syncs the log at every commit.
  db.pragma(durability === 'full' ? 'synchronous = FULL' : 'synchronous = NORMAL');
  db.pragma('foreign_keys = ON');
  db.exec(schema);
  db.exec(adminSchema);
  keepStatements(db);
  return db;
}
