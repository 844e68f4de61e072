import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { io as connectSocket, type Socket } from 'socket.io-client';
import { createService, type Service, type ServiceOptions } from '../src/http/app.js';
import { afterAll, afterEach, beforeAll } from 'vitest';

export interface Running {
  url: string;
  service: Service;
  dataDir: string;
  stop(): Promise<void>;
}

export function tempDir(prefix = 'solmarek-svc-'): string {
  return mkdtempSync(join(tmpdir(), prefix));
}

/** Suites register many accounts from one address; the limit itself has a suite of its own. */
export const TEST_AUTH_LIMIT = { max: 10000, windowMs: 60000 };

/** The real service in this process, on a free loopback port, with a fresh data folder. */
export async function startService(options: Partial<ServiceOptions> = {}): Promise<Running> {
  const root = tempDir();
  const dataDir = join(root, 'data');
  const service = await createService({ dataDir, adminPollMs: 50, authRateLimit: TEST_AUTH_LIMIT, ...options });
  await service.app.listen({ host: '127.0.0.1', port: 0 });
  const address = service.app.server.address();
  if (!address || typeof address === 'string') throw new Error('no address');
  return {
    url: `http://127.0.0.1:${address.port}`,
    service,
    dataDir,
    async stop() {
      await service.close();
      rmSync(root, { recursive: true, force: true });
    },
  };
}

export interface Answer {
  status: number;
  body: Record<string, any>;
  headers: Headers;
}

export async function api(
  url: string,
  method: string,
  path: string,
  opts: { token?: string; body?: unknown; raw?: string; headers?: Record<string, string> } = {},
): Promise<Answer> {
  const headers: Record<string, string> = { ...(opts.headers ?? {}) };
  if (opts.token) headers.Authorization = `Bearer ${opts.token}`;
  let body: string | undefined;
  if (opts.raw !== undefined) body = opts.raw;
  else if (opts.body !== undefined) body = JSON.stringify(opts.body);
  if (body !== undefined && !headers['Content-Type']) headers['Content-Type'] = 'application/json';
  const res = await fetch(url + path, { method, headers, body });
  const text = await res.text();
  let parsed: Record<string, any> = {};
  try {
    parsed = text ? JSON.parse(text) : {};
  } catch {
    parsed = { text };
  }
  return { status: res.status, body: parsed, headers: res.headers };
}

export interface Account {
  token: string;
  mediaToken: string;
  user: { id: string; username: string } & Record<string, any>;
}

export async function register(url: string, username: string, password = 'secret-pass'): Promise<Account> {
  const res = await api(url, 'POST', '/auth/register', { body: { username, password, displayName: '' } });
  if (res.status !== 200) throw new Error(`register ${username}: ${res.status} ${JSON.stringify(res.body)}`);
  return res.body as Account;
}

/** Makes two accounts friends through the public requests. */
export async function befriend(url: string, a: Account, b: Account): Promise<void> {
  await api(url, 'POST', '/friends/requests', { token: a.token, body: { username: b.user.username } });
  const res = await api(url, 'POST', '/friends/requests', { token: b.token, body: { username: a.user.username } });
  if (res.body.status !== 'accepted') throw new Error('friendship not accepted');
}

/** A connected realtime client; fails when the handshake is refused. */
export function connect(url: string, token: string): Promise<Socket> {
  return new Promise((resolve, reject) => {
    const socket = connectSocket(url, { auth: { token }, reconnection: false, transports: ['websocket'] });
    socket.once('connect', () => resolve(socket));
    socket.once('connect_error', (err) => {
      socket.close();
      reject(err);
    });
  });
}

/** Resolves with the handshake refusal of a token that must not connect. */
export function refusal(url: string, token: string): Promise<Error & { data?: any }> {
  return new Promise((resolve, reject) => {
    const socket = connectSocket(url, { auth: { token }, reconnection: false, transports: ['websocket'] });
    socket.once('connect', () => {
      socket.close();
      reject(new Error('handshake accepted'));
    });
    socket.once('connect_error', (err) => {
      socket.close();
      resolve(err as Error & { data?: any });
    });
  });
}

export function ack<T = Record<string, any>>(socket: Socket, event: string, payload?: unknown): Promise<T> {
  return socket.timeout(10000).emitWithAck(event, payload) as Promise<T>;
}

/** The next payload of an event, within a bound generous enough for a loaded 2-core machine. */
export function next<T = any>(socket: Socket, event: string, timeoutMs = 10000): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      socket.off(event, on);
      reject(new Error(`no ${event} within ${timeoutMs} ms`));
    }, timeoutMs);
    const on = (payload: T) => {
      clearTimeout(timer);
      resolve(payload);
    };
    socket.once(event, on);
  });
}

/** Collects every payload of an event from now on. */
export function collect<T = any>(socket: Socket, event: string): T[] {
  const seen: T[] = [];
  socket.on(event, (p: T) => seen.push(p));
  return seen;
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export async function uploadFile(
  url: string,
  token: string | undefined,
  content: Blob,
  name: string,
  field = 'file',
): Promise<Answer> {
  const form = new FormData();
  form.append(field, content, name);
  const res = await fetch(`${url}/upload`, {
    method: 'POST',
    headers: token ? { Authorization: `Bearer ${token}` } : {},
    body: form,
  });
  const text = await res.text();
  return { status: res.status, body: text ? JSON.parse(text) : {}, headers: res.headers };
}

/** The service a test file shares, with the file's own people, sockets and calls. */
export interface FileService {
  readonly url: string;
  readonly service: Service;
  readonly dataDir: string;
  /** A new account named `prefix` and a running number. */
  person(prefix?: string): Promise<Account>;
  /** A connected socket, closed after the test. */
  sock(acc: Account): Promise<Socket>;
  call(acc: Account, method: string, path: string, body?: unknown): Promise<Answer>;
}

/** Starts one service before the file's tests and stops it after them; sockets from `sock` close after each test. */
export function serviceForFile(defaultPrefix: string, options: Partial<ServiceOptions> = {}): FileService {
  let running: Running | undefined;
  const open: Socket[] = [];
  let n = 0;
  const live = () => running ?? raise('the service starts in beforeAll');
  beforeAll(async () => {
    running = await startService(options);
  });
  afterEach(() => {
    for (const s of open.splice(0)) s.close();
  });
  afterAll(async () => {
    await running?.stop();
  });
  return {
    get url() {
      return live().url;
    },
    get service() {
      return live().service;
    },
    get dataDir() {
      return live().dataDir;
    },
    person: (prefix = defaultPrefix) => register(live().url, `${prefix}${++n}`),
    sock: async (acc) => {
      const s = await connect(live().url, acc.token);
      open.push(s);
      return s;
    },
    call: (acc, method, path, body) => api(live().url, method, path, { token: acc.token, body }),
  };
}

function raise(message: string): never {
  throw new Error(message);
}
