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

describe('byte ranges of stored files', () => {
  const bytes = Uint8Array.from({ length: 1000 }, (_, i) => i % 251);
  let path = '';
  beforeAll(async () => {
    const up = await uploadFile(svc.url, alice.token, new Blob([bytes], { type: 'audio/ogg' }), 'голос.ogg');
    path = `${up.body.url}?t=${encodeURIComponent(alice.mediaToken)}`;
  });
  const withRange = (range: string, extra: Record<string, string> = {}) => fetch(svc.url + path, { headers: { Range: range, ...extra } });

  it.each([
    ['bytes=0-99', 0, 99],
    ['bytes=900-', 900, 999],
    ['bytes=-10', 990, 999],
    ['bytes=990-5000', 990, 999],
    ['bytes=-5000', 0, 999],
    [' bytes= 10 - 19 ', 10, 19],
  ])('%s answers 206 with exactly those bytes', async (range, start, end) => {
    const res = await withRange(range);
    expect(res.status).toBe(206);
    expect(res.headers.get('content-range')).toBe(`bytes ${start}-${end}/1000`);
    expect(res.headers.get('content-length')).toBe(String(end - start + 1));
    expect(new Uint8Array(await res.arrayBuffer())).toEqual(bytes.slice(start, end + 1));
  });

  it.each(['bytes=1000-', 'bytes=5000-6000', 'bytes=-0'])('%s is out of the file: 416 with the size', async (range) => {
    const res = await withRange(range);
    expect(res.status).toBe(416);
    expect(res.headers.get('content-range')).toBe('bytes */1000');
  });

  it.each([
    ['no range', {}],
    ['several ranges', { Range: 'bytes=0-1,5-6' }],
    ['another unit', { Range: 'items=0-1' }],
    ['a reversed range', { Range: 'bytes=50-10' }],
    ['a conditional range', { Range: 'bytes=0-9', 'If-Range': '"x"' }],
    // Spaces around the dash took a backtracking pattern half a minute for 4 KB.
    ['a long run of spaces', { Range: `bytes=${' '.repeat(2000)}-${' '.repeat(2000)}x` }],
    ['spaces around the numbers', { Range: 'bytes= 0 - 9 9 ' }],
  ])('%s gets the whole file, announcing that ranges are served', async (_name, headers) => {
    const res = await fetch(svc.url + path, { headers });
    expect(res.status).toBe(200);
    expect(res.headers.get('accept-ranges')).toBe('bytes');
    expect(new Uint8Array(await res.arrayBuffer())).toEqual(bytes);
  });

  it('still asks for the media token before any range', async () => {
    const res = await fetch(svc.url + path.replace(/\?t=.*$/, ''), { headers: { Range: 'bytes=0-9' } });
    expect(res.status).toBe(401);
  });
});
