import { request } from 'node:http';
import type { Socket } from 'socket.io-client';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { ack, api, befriend, collect, connect, register, startService, type Account, type Running } from './helpers.js';

let svc: Running;
const open: Socket[] = [];
const PRESENCE_MS = 2000;

beforeAll(async () => {
  svc = await startService({ authRateLimit: { max: 3, windowMs: 60000 }, presenceIntervalMs: PRESENCE_MS });
});
afterEach(() => {
  for (const s of open.splice(0)) s.close();
});
afterAll(async () => {
  await svc.stop();
});

/** A JSON POST sent from a chosen loopback address. */
function postFrom(localAddress: string, path: string, body: object): Promise<{ status: number; body: any; retryAfter?: string }> {
  return new Promise((resolve, reject) => {
    const data = JSON.stringify(body);
    const req = request(
      `${svc.url}${path}`,
      { method: 'POST', localAddress, headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data) } },
      (res) => {
        let text = '';
        res.on('data', (d) => (text += d));
        res.on('end', () => resolve({ status: res.statusCode!, body: JSON.parse(text), retryAfter: res.headers['retry-after'] as string | undefined }));
      },
    );
    req.on('error', reject);
    req.end(data);
  });
}

describe('sign-in, registration and guest accounts per address', () => {
  it.each([
    ['/auth/login', (i: number) => ({ username: `nobody${i}`, password: 'wrong-pass' })],
    ['/auth/register', (i: number) => ({ username: `newcomer${i}`, password: 'secret-pass' })],
    ['/auth/guest', () => ({ password: 'secret-pass' })],
  ])('%s: after the limit the address gets 429 with a Russian text; another address is not held back', async (path, body) => {
    const statuses = [];
    for (let i = 0; i < 3; i++) statuses.push((await postFrom('127.0.0.2', path, body(i))).status);
    expect(statuses.every((s) => s !== 429)).toBe(true);
    const refused = await postFrom('127.0.0.2', path, body(3));
    expect(refused.status).toBe(429);
    expect(refused.body.error).toMatch(/^Слишком много попыток с вашего адреса\. Повторите через \d+ с$/);
    expect(Number(refused.retryAfter)).toBeGreaterThan(0);
    expect((await postFrom('127.0.0.3', path, body(4))).status).not.toBe(429);
  });

  it('leaves the other requests of a signed-in user alone', async () => {
    const user = await postFrom('127.0.0.4', '/auth/register', { username: 'steady', password: 'secret-pass' });
    for (let i = 0; i < 6; i++) expect((await api(svc.url, 'GET', '/auth/me', { token: user.body.token })).status).toBe(200);
  });
});

describe('presence lists and status changes', () => {
  let accounts: Account[];
  beforeAll(async () => {
    accounts = [];
    for (let i = 0; i < 3; i++) accounts.push((await postFrom(`127.0.1.${i + 1}`, '/auth/register', { username: `online${i}`, password: 'secret-pass' })).body);
  });

  it('a burst of arrivals and status changes reaches others as few lists, the last one up to date', async () => {
    const [watcher, chatty, other] = accounts as [Account, Account, Account];
    // Presence reaches friends only.
    await befriend(svc.url, watcher, chatty);
    const w = await connect(svc.url, watcher.token);
    open.push(w);
    // Counting starts here; the lists of the watcher's own arrival may be among them.
    const lists = collect<{ id: string; statusText: string | null }[]>(w, 'presence');

    const c = await connect(svc.url, chatty.token);
    open.push(c);
    for (let i = 0; i < 3; i++) {
      const o = await connect(svc.url, other.token);
      o.close();
    }
    const answers = [];
    for (let i = 1; i <= 7; i++) answers.push(await ack(c, 'set_status', { text: `статус ${i}` }));
    expect(answers.slice(0, 5).every((a) => a.ok)).toBe(true);
    expect(answers.slice(5)).toEqual(
      Array(2).fill({ ok: false, error: 'Статус меняется слишком часто — попробуйте через несколько секунд' }),
    );

    // Each list is N long; a dozen changes within one interval must not become a dozen lists.
    await expect.poll(() => lists.at(-1)?.find((u) => u.id === chatty.user.id)?.statusText, { timeout: 5000 }).toBe('статус 5');
    expect(lists.length).toBeLessThanOrEqual(4);
  });
});
