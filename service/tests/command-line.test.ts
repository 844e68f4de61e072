import { spawn, execFile, type ChildProcess } from 'node:child_process';
import { mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createConnection } from 'node:net';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { api, connect, next, refusal, register, tempDir, type Account } from './helpers.js';

const main = join(dirname(fileURLToPath(import.meta.url)), '..', 'dist', 'main.js');
const run = promisify(execFile);

interface Child {
  proc: ChildProcess;
  url: string;
  exited: Promise<number | null>;
}

/** Starts the compiled service as a child on port 0 and reads the address it prints. */
function serve(args: string[]): Promise<Child> {
  return new Promise((resolve, reject) => {
    const proc = spawn(process.execPath, [main, 'serve', '--host', '127.0.0.1', '--port', '0', ...args], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const exited = new Promise<number | null>((done) => proc.on('exit', (code) => done(code)));
    let out = '';
    let err = '';
    proc.stderr!.on('data', (d) => (err += d));
    proc.stdout!.on('data', (d) => {
      out += d;
      const m = /^listening on (http:\/\/127\.0\.0\.1:\d+)$/m.exec(out);
      if (m) resolve({ proc, url: m[1]!, exited });
    });
    void exited.then((code) => reject(new Error(`service exited with ${code}: ${err}`)));
  });
}

const admin = (dataDir: string, ...args: string[]) => run(process.execPath, [main, ...args, '--data', dataDir]);

let root: string;
let dataDir: string;
let clientDir: string;
let updatesDir: string;
let child: Child;

beforeAll(async () => {
  root = tempDir();
  dataDir = join(root, 'data');
  clientDir = join(root, 'client');
  updatesDir = join(root, 'updates');
  mkdirSync(join(clientDir, 'assets'), { recursive: true });
  writeFileSync(join(clientDir, 'index.html'), '<!doctype html><title>Solmarek</title>');
  writeFileSync(join(clientDir, 'about.html'), '<!doctype html><title>О Solmarek</title>');
  writeFileSync(join(clientDir, 'assets', 'index-abc123.js'), 'console.log(1)');
  mkdirSync(updatesDir);
  writeFileSync(join(updatesDir, 'quillon-updater.json'), JSON.stringify({ version: '9.9.9', url: 'x' }));
  writeFileSync(join(updatesDir, 'setup.exe'), 'MZ-installer');
  writeFileSync(join(root, 'secret.txt'), 'outside');
  child = await serve(['--data', dataDir, '--client', clientDir, '--updates', updatesDir]);
});

afterAll(async () => {
  if (child.proc.exitCode === null) child.proc.kill('SIGKILL');
  rmSync(root, { recursive: true, force: true });
});

describe('the running program', () => {
  it('answers health, serves the web client and creates its data folder', async () => {
    expect((await api(child.url, 'GET', '/health')).body).toEqual({ ok: true });
    const index = await fetch(`${child.url}/`);
    expect(index.headers.get('content-type')).toContain('text/html');
    expect(await index.text()).toContain('<title>Solmarek</title>');
    expect(await (await fetch(`${child.url}/about.html`)).text()).toContain('О Solmarek');
    const asset = await fetch(`${child.url}/assets/index-abc123.js`);
    expect(asset.headers.get('content-type')).toContain('javascript');
    expect(asset.headers.get('x-content-type-options')).toBe('nosniff');
    // The page holds its session token in storage: its own scripts only, and no framing by another site.
    for (const res of [index, asset]) {
      const policy = res.headers.get('content-security-policy') ?? '';
      expect(policy).toContain("script-src 'self'");
      expect(policy).toContain("default-src 'self'");
      expect(policy).toContain(`connect-src 'self' ${child.url} ${child.url.replace('http:', 'ws:')}`);
      expect(policy).toContain("frame-ancestors 'none'");
      expect(res.headers.get('x-frame-options')).toBe('DENY');
    }
    for (const path of ['/..%2fsecret.txt', '/%2e%2e/secret.txt', '/assets/..%2f..%2fsecret.txt']) {
      const res = await fetch(child.url + path);
      expect([403, 404]).toContain(res.status);
      expect((await res.json()).error).toMatch(/[А-Яа-я]/);
    }
  });

  it('serves the update manifest and the files beside it, nothing else', async () => {
    const manifest = await fetch(`${child.url}/quillon-updater.json`);
    expect(manifest.status).toBe(200);
    expect(await manifest.json()).toEqual({ version: '9.9.9', url: 'x' });
    const file = await fetch(`${child.url}/updates/setup.exe`);
    expect(file.headers.get('content-type')).toBe('application/octet-stream');
    expect(await file.text()).toBe('MZ-installer');
    for (const path of ['/updates/..%2fsecret.txt', '/updates/%2e%2e%2fsecret.txt', '/updates/missing.exe', '/updates/.hidden']) {
      const res = await fetch(child.url + path);
      expect(res.status).toBe(404);
      expect(await res.text()).not.toContain('outside');
    }
  });
});

describe('administration from the command line while the server runs', () => {
  let user: Account;
  beforeAll(async () => {
    user = await register(child.url, 'target', 'target-pass');
  });

  it('makes an administrator', async () => {
    await admin(dataDir, 'make-admin', 'target');
    expect((await api(child.url, 'GET', '/auth/me', { token: user.token })).body.user.isAdmin).toBe(true);
  });

  it('bans with the reason on every request and the channel, and unbans', async () => {
    const socket = await connect(child.url, user.token);
    const dropped = next<string>(socket, 'disconnect');
    await admin(dataDir, 'ban', 'target', '--reason', 'спам');
    const me = await api(child.url, 'GET', '/auth/me', { token: user.token });
    expect(me.status).toBe(403);
    expect(me.body.code).toBe('banned');
    expect(me.body.error).toContain('спам');
    const login = await api(child.url, 'POST', '/auth/login', { body: { username: 'target', password: 'target-pass' } });
    expect(login.body).toMatchObject({ code: 'banned' });
    expect(await dropped).toBe('io server disconnect');
    const refused = await refusal(child.url, user.token);
    expect(refused.message).toContain('спам');
    expect(refused.data).toEqual({ code: 'banned' });

    await admin(dataDir, 'unban', 'target');
    expect((await api(child.url, 'GET', '/auth/me', { token: user.token })).status).toBe(200);
  });

  it('revokes every token of a user and drops the live sockets', async () => {
    const socket = await connect(child.url, user.token);
    const dropped = next<string>(socket, 'disconnect');
    const { stdout } = await admin(dataDir, 'revoke-tokens', 'target');
    expect(stdout).toMatch(/revoked [1-9]\d* session token/);
    expect(await dropped).toBe('io server disconnect');
    expect((await api(child.url, 'GET', '/auth/me', { token: user.token })).status).toBe(401);
  });

  it('publishes an announcement to everyone connected', async () => {
    const reader = await register(child.url, 'reader');
    const socket = await connect(child.url, reader.token);
    const pushed = next(socket, 'announcement_new');
    await admin(dataDir, 'announce', '--title', 'Новое', '--body', '· добавили группы');
    const a = await pushed;
    expect(a).toMatchObject({ title: 'Новое', body: '· добавили группы' });
    socket.close();
    const list = await api(child.url, 'GET', '/announcements', { token: reader.token });
    expect(list.body.announcements[0].id).toBe(a.id);
    expect(list.body.seenAt).toBeNull();
    const seen = await api(child.url, 'POST', '/announcements/seen', { token: reader.token, body: {} });
    expect((await api(child.url, 'GET', '/announcements', { token: reader.token })).body.seenAt).toBe(seen.body.seenAt);
  });

  it('refuses an unknown user or command with a non-zero exit', async () => {
    await expect(admin(dataDir, 'ban', 'nobody-here')).rejects.toMatchObject({ code: 1 });
    await expect(admin(dataDir, 'frobnicate')).rejects.toMatchObject({ code: 2 });
  });

  it('exits cleanly on SIGTERM', async () => {
    child.proc.kill('SIGTERM');
    expect(await child.exited).toBe(0);
  });
});

describe('without an updates folder', () => {
  it('answers the manifest with 204 (no update)', async () => {
    const bare = await serve(['--data', join(root, 'data2'), '--client', join(root, 'none')]);
    try {
      expect((await fetch(`${bare.url}/quillon-updater.json`)).status).toBe(204);
      const index = await fetch(`${bare.url}/`);
      expect(index.status).toBe(404);
      expect((await index.json()).error).toBe('Веб-версия не собрана');
    } finally {
      bare.proc.kill('SIGTERM');
      expect(await bare.exited).toBe(0);
    }
  });
});

describe('losing the service', () => {
  it('a frozen service, whose sockets stay open, is noticed by the heartbeat within seconds', async () => {
    const frozen = await serve(['--data', join(root, 'data3'), '--client', join(root, 'none')]);
    try {
      const user = await register(frozen.url, 'sleeper');
      const socket = await connect(frozen.url, user.token);
      const lost = next<string>(socket, 'disconnect', 10000);
      frozen.proc.kill('SIGSTOP');
      expect(await lost).toBe('ping timeout');
    } finally {
      frozen.proc.kill('SIGKILL');
      await frozen.exited;
    }
  });

  it('a stop closes live channels as a lost transport and does not wait for a stuck request', async () => {
    const stopping = await serve(['--data', join(root, 'data4'), '--client', join(root, 'none')]);
    const user = await register(stopping.url, 'leaver');
    const socket = await connect(stopping.url, user.token);
    const lost = next<string>(socket, 'disconnect');
    // A request whose headers never end would hold a graceful close for a minute.
    const stuck = createConnection(Number(new URL(stopping.url).port), '127.0.0.1');
    stuck.on('error', () => undefined);
    await new Promise((done) => stuck.once('connect', done));
    stuck.write('GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n');
    stopping.proc.kill('SIGTERM');
    expect(await lost).toBe('transport close');
    expect(await stopping.exited).toBe(0);
    stuck.destroy();
  });
});
