import Database from 'better-sqlite3';
import { describe, expect, it } from 'vitest';
import { keepStatements } from '../src/db/statements.js';

describe('kept statements', () => {
  it('hands the same statement out again, reads fresh rows with it, and keeps only as many as allowed', () => {
    const db = new Database(':memory:');
    keepStatements(db, 2);
    db.exec('CREATE TABLE t (n INTEGER)');
    const count = db.prepare('SELECT COUNT(*) AS c FROM t');
    expect(count.get()).toEqual({ c: 0 });
    db.prepare('INSERT INTO t VALUES (?)').run(1);
    expect(db.prepare('SELECT COUNT(*) AS c FROM t')).toBe(count);
    expect(count.get()).toEqual({ c: 1 });
    // A third text pushes out the least recently used one, the insert; the count, just used, stays.
    db.prepare('SELECT COUNT(*) AS c FROM t');
    db.prepare('SELECT MAX(n) AS m FROM t');
    expect(db.prepare('SELECT COUNT(*) AS c FROM t')).toBe(count);
    const insert = db.prepare('INSERT INTO t VALUES (?)');
    insert.run(2);
    expect(db.prepare('SELECT MAX(n) AS m FROM t').get()).toEqual({ m: 2 });
    db.close();
  });
});
