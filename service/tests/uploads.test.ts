import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { api, register, startService, uploadFile, type Account, type Running } from './helpers.js';

let svc: Running;
let alice: Account;
const LIMIT = 64 * 1024;

beforeAll(async () => {
  svc = await startService({ maxUploadBytes: LIMIT });
  alice = await register(svc.url, 'alice');
});
afterAll(async () => {
  await svc.stop();
});

const storedFiles = () => readdirSync(join(svc.dataDir, 'uploads'));
const get = (path: string) => fetch(svc.url + path);

describe('upload', () => {
  it('stores a file and answers the descriptor; the file comes back only with a media token', async () => {
    const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]);
    const up = await uploadFile(svc.url, alice.token, new Blob([bytes], { type: 'image/png' }), 'фото кота.png');
    expect(up.status).toBe(200);
    expect(up.body).toMatchObject({ name: 'фото кота.png', type: 'image/png', size: bytes.length });
    expect(up.body.url).toMatch(/^\/uploads\/[a-f0-9]{32}\.png$/);

    const ok = await get(`${up.body.url}?t=${encodeURIComponent(alice.mediaToken)}`);
    expect(ok.status).toBe(200);
    expect(ok.headers.get('content-type')).toBe('image/png');
    expect(ok.headers.get('x-content-type-options')).toBe('nosniff');
    expect(new Uint8Array(await ok.arrayBuffer())).toEqual(bytes);

    const none = await get(up.body.url);
    expect(none.status).toBe(401);
    expect((await none.json()).error).toBeTruthy();
    const bad = await get(`${up.body.url}?t=forged`);
    expect(bad.status).toBe(403);
  });

  it('serves active content as a download, never as a page', async () => {
    for (const [name, type] of [
      ['page.html', 'text/html'],
      ['pic.svg', 'image/svg+xml'],
      ['x.js', 'text/javascript'],
    ]) {
      const up = await uploadFile(svc.url, alice.token, new Blob(['<script>alert(1)</script>'], { type }), name);
      const res = await get(`${up.body.url}?t=${alice.mediaToken}`);
      expect(res.headers.get('content-type')).toBe('application/octet-stream');
      expect(res.headers.get('content-disposition')).toMatch(/^attachment/);
      expect(res.headers.get('content-security-policy')).toContain('sandbox');
    }
  });

  it('keeps only the last segment of a file name', async () => {
    const up = await uploadFile(svc.url, alice.token, new Blob(['x']), '../../etc/passwd');
    expect(up.body.name).toBe('passwd');
    expect(up.body.url).toMatch(/^\/uploads\/[a-f0-9]{32}$/);
  });

  it('refuses a file over the limit and leaves nothing behind', async () => {
    const before = storedFiles().length;
    const up = await uploadFile(svc.url, alice.token, new Blob([new Uint8Array(LIMIT + 1)]), 'big.bin');
    expect(up.status).toBe(413);
    expect(up.body.error).toMatch(/^Файл слишком большой/);
    expect(storedFiles().length).toBe(before);
  });

  it.each([
    ['no token', undefined, 'file', 401],
    ['another field name', 'token', 'other', 400],
  ])('refuses an upload with %s', async (_name, tokenKind, field, status) => {
    const before = storedFiles().length;
    const up = await uploadFile(svc.url, tokenKind ? alice.token : undefined, new Blob(['x']), 'a.txt', field);
    expect(up.status).toBe(status);
    expect(up.body.error).toBeTruthy();
    expect(storedFiles().length).toBe(before);
  });

  it('refuses a JSON body sent to /upload', async () => {
    const res = await api(svc.url, 'POST', '/upload', { token: alice.token, body: { file: 'x' } });
    expect(res.status).toBe(400);
  });

  it('media tokens die with their session', async () => {
    const other = await register(svc.url, 'bob', 'bob-pass-1');
    const up = await uploadFile(svc.url, other.token, new Blob(['hi'], { type: 'text/plain' }), 'a.txt');
    expect((await get(`${up.body.url}?t=${other.mediaToken}`)).status).toBe(200);
    await api(svc.url, 'POST', '/auth/change-password', {
      token: other.token,
      body: { currentPassword: 'bob-pass-1', newPassword: 'bob-pass-2' },
    });
    expect((await get(`${up.body.url}?t=${other.mediaToken}`)).status).toBe(403);
  });
});

describe('path tricks in /uploads/', () => {
  it.each([
    '/uploads/..%2Fsolmarek.sqlite',
    '/uploads/%2e%2e%2f%2e%2e%2fetc%2fpasswd',
    '/uploads/../solmarek.sqlite',
    '/uploads/solmarek.sqlite',
    '/uploads/.%2e/solmarek.sqlite',
    '/uploads/' + 'f'.repeat(32),
    '/uploads/%00',
  ])('%s is refused', async (path) => {
    const res = await get(`${path}${path.includes('?') ? '&' : '?'}t=${alice.mediaToken}`);
    expect(res.status).toBeGreaterThanOrEqual(400);
    expect(res.status).toBeLessThan(500);
    const body = await res.text();
    expect(body).not.toContain('SQLite format');
    expect(body).not.toContain('root:');
  });
});
