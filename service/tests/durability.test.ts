import { readFileSync } from 'node:fs';
import type { Socket } from 'socket.io-client';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { ack, api, connect, register, startService, uploadFile, type Account, type Running } from './helpers.js';

// Every flush to disk the upload route asks for, with what the database held for the file at that moment.
const syncs: { path: string; bytes: string; rowPresent: boolean }[] = [];
let rowOf: (path: string) => boolean = () => false;
vi.mock('../src/util/durable.js', async (importOriginal) => {
  const real = await importOriginal<typeof import('../src/util/durable.js')>();
  return {
    syncToDisk: async (path: string, dir: string) => {
      syncs.push({ path, bytes: readFileSync(path, 'utf8'), rowPresent: rowOf(path) });
      return real.syncToDisk(path, dir);
    },
  };
});

let svc: Running;
let alice: Account;
let bob: Account;
const open: Socket[] = [];

beforeAll(async () => {
  svc = await startService();
  rowOf = (path) =>
    svc.service.db.prepare('SELECT 1 FROM files WHERE stored_name = ?').get(path.split('/').pop()) !== undefined;
  alice = await register(svc.url, 'alice');
  bob = await register(svc.url, 'bob');
});
afterEach(() => {
  for (const s of open.splice(0)) s.close();
  svc.service.db.exec('DROP TRIGGER IF EXISTS fail_write');
});
afterAll(async () => {
  await svc.stop();
});

describe('what an answer promises is on the disk', () => {
  it('commits wait for the disk', () => {
    expect(svc.service.db.pragma('synchronous', { simple: true })).toBe(2); // FULL
  });

  it('an upload is flushed, whole, before the row that hands it out exists', async () => {
    const up = await uploadFile(svc.url, alice.token, new Blob(['целый файл']), 'a.txt');
    expect(up.status).toBe(200);
    const stored = up.body.url.slice('/uploads/'.length);
    expect(syncs.filter((s) => s.path.endsWith(stored))).toEqual([
      { path: expect.stringContaining(stored), bytes: 'целый файл', rowPresent: false },
    ]);
  });
});

describe('a write of several steps lands whole or not at all', () => {
  // A trigger makes the last step fail, the way a full disk or a constraint would.
  const failOn = (sql: string) => svc.service.db.exec(`CREATE TRIGGER fail_write ${sql} BEGIN SELECT RAISE(ABORT, 'disk full'); END`);
  const count = (sql: string, ...args: unknown[]) => (svc.service.db.prepare(sql).get(...args) as { n: number }).n;

  it('deleting a conversation keeps its reactions and read marks when removing the messages fails', async () => {
    const sa = await connect(svc.url, alice.token);
    open.push(sa);
    const sent = await ack(sa, 'dm_send', { clientId: 'dm:t1', recipientId: bob.user.id, content: 'привет' });
    await ack(sa, 'dm_reaction_toggle', { messageId: sent.message.id, emoji: '👍' });
    await api(svc.url, 'POST', '/read', { token: bob.token, body: { kind: 'dm', refId: alice.user.id } });
    failOn('BEFORE DELETE ON dm_messages');

    expect((await api(svc.url, 'DELETE', `/dm/${alice.user.id}`, { token: bob.token })).status).toBe(500);
    expect(count('SELECT COUNT(*) AS n FROM reactions WHERE message_id = ?', sent.message.id)).toBe(1);
    expect(count('SELECT COUNT(*) AS n FROM dm_reads WHERE reader_id = ?', bob.user.id)).toBe(1);
    expect(count('SELECT COUNT(*) AS n FROM dm_messages WHERE id = ?', sent.message.id)).toBe(1);
  });

  it('deleting a message keeps its text and file when removing its reactions fails', async () => {
    const file = (await uploadFile(svc.url, alice.token, new Blob(['f']), 'f.txt')).body;
    const sa = await connect(svc.url, alice.token);
    open.push(sa);
    const sent = await ack(sa, 'dm_send', { clientId: 'dm:t2', recipientId: bob.user.id, content: 'с файлом', attachment: file });
    await ack(sa, 'dm_reaction_toggle', { messageId: sent.message.id, emoji: '🔥' });
    failOn('BEFORE DELETE ON reactions');

    expect(await ack(sa, 'dm_delete', { messageId: sent.message.id })).toEqual({ ok: false, error: 'Внутренняя ошибка сервера' });
    const row = svc.service.db.prepare('SELECT content, deleted_at, attachment_url FROM dm_messages WHERE id = ?').get(sent.message.id);
    expect(row).toEqual({ content: 'с файлом', deleted_at: null, attachment_url: file.url });
    expect(count('SELECT COUNT(*) AS n FROM files WHERE stored_name = ?', file.url.slice('/uploads/'.length))).toBe(1);
  });

  it('a claim whose new session cannot be stored leaves the guest as it was, with its token working', async () => {
    const guest = (await api(svc.url, 'POST', '/auth/guest', { body: { password: 'secret-pass' } })).body;
    failOn('BEFORE INSERT ON sessions');
    const claim = await api(svc.url, 'POST', '/auth/claim', { token: guest.token, body: { username: 'claimed', password: 'new-secret' } });
    expect(claim.status).toBe(500);
    const me = await api(svc.url, 'GET', '/auth/me', { token: guest.token });
    expect(me.status).toBe(200);
    expect(me.body.user).toMatchObject({ username: guest.user.username, isGuest: true });
  });

  it('two claims of one guest at once: one wins, the other is refused, and the winner’s login works', async () => {
    const guest = (await api(svc.url, 'POST', '/auth/guest', { body: { password: 'secret-pass' } })).body;
    const claims = await Promise.all(
      ['first-name', 'second-name'].map((username) =>
        api(svc.url, 'POST', '/auth/claim', { token: guest.token, body: { username, password: `${username}-pw` } }),
      ),
    );
    expect(claims.map((c) => c.status).sort()).toEqual([200, 409]);
    const winner = claims.find((c) => c.status === 200)!.body.user.username as string;
    expect((await api(svc.url, 'POST', '/auth/login', { body: { username: winner, password: `${winner}-pw` } })).status).toBe(200);
  });
});
