import { createServer, type Server } from 'node:http';
import { createRequire } from 'node:module';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Transport } from '../../core/transport/transport';
import { xhrUploader } from '../../core/transport/upload';
import { ensureServiceBuilt, startDevService } from '../keys/devService';

// jsdom's XMLHttpRequest makes real requests: the uploads go to a real development service on loopback, from
// a page of a loopback origin (which the service admits), with jsdom's own form data and files.
// jsdom ships no type declarations; these are the two parts used here.
const { JSDOM, VirtualConsole } = createRequire(import.meta.url)('jsdom') as {
  JSDOM: new (html: string, options: { url: string; virtualConsole: object }) => {
    window: { XMLHttpRequest: typeof XMLHttpRequest; FormData: typeof FormData; File: typeof File; Blob: typeof Blob };
  };
  VirtualConsole: new () => object;
};
// Its console stays quiet: the refused connection below is expected.
const page = new JSDOM('', { url: 'http://127.0.0.1/', virtualConsole: new VirtualConsole() }).window;
// Its File and Blob too: its FormData takes only its own.
Object.assign(globalThis, { XMLHttpRequest: page.XMLHttpRequest, FormData: page.FormData, File: page.File, Blob: page.Blob });
let service: { origin: string; stop(): Promise<void> };
let token = '';
let odd: Server;
let oddOrigin = '';

beforeAll(async () => {
  await ensureServiceBuilt();
  service = await startDevService();
  const res = await fetch(`${service.origin}/auth/register`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username: 'uploader', password: 'secret1' }),
  });
  token = ((await res.json()) as { token: string }).token;
  // A server that answers a plain-text refusal on /plain and never answers on /silent.
  odd = createServer((req, res) => {
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Access-Control-Allow-Headers', 'Authorization');
    if (req.method === 'OPTIONS') return void res.writeHead(204).end();
    req.resume();
    if (req.url === '/plain') req.on('end', () => res.writeHead(502, { 'Content-Type': 'text/plain' }).end('bad gateway'));
  });
  await new Promise<void>((ok) => odd.listen(0, '127.0.0.1', ok));
  oddOrigin = `http://127.0.0.1:${(odd.address() as AddressInfo).port}`;
}, 120_000);

afterAll(async () => {
  odd?.closeAllConnections();
  await new Promise((ok) => odd?.close(ok));
  await service?.stop();
});

const file = () => new page.File([new Uint8Array(256 * 1024).fill(3)], 'данные.bin', { type: 'application/octet-stream' }) as File;

describe('upload with progress', () => {
  it('sends the file under its name and reports progress up to the whole', async () => {
    const seen: number[] = [];
    const d = await xhrUploader(`${service.origin}/upload`, token)(file(), (f) => seen.push(f));
    expect(d).toMatchObject({ name: 'данные.bin', size: 256 * 1024 });
    expect(d.url).toMatch(/^\/uploads\//);
    expect(seen.at(-1)).toBe(1);
    expect(seen.every((f, i) => f >= 0 && f <= 1 && (i === 0 || f >= seen[i - 1]!))).toBe(true);
  });

  it('is the transport’s upload too: avatars and pictures go the same way to the origin that answers', async () => {
    const transport = new Transport({ origin: service.origin, fetch: (i, init) => fetch(i, init) });
    const blob = new Blob([new Uint8Array(10)], { type: 'image/png' });
    const d = await transport.upload(Object.assign(blob, { name: 'аватар.png' }), token);
    expect(d).toMatchObject({ name: 'аватар.png', size: 10 });
  });

  it.each([
    ['a refusal with an error text gives that text', () => `${service.origin}/upload`, '', /^.+$/],
    ['a refusal without one gives "Ошибка {status}"', () => `${oddOrigin}/plain`, 't', /^Ошибка 502$/],
    ['an unreachable service', () => 'http://127.0.0.1:9/upload', 't', /^Не удалось загрузить файл на сервер$/],
    ['a service that never answers', () => `${oddOrigin}/silent`, 't', /^Сервер слишком долго принимает файл$/],
  ])('%s', async (_name, url, tok, text) => {
    const upload = xhrUploader(url(), tok || null, 500);
    const failure = await upload(file(), () => undefined).then(
      () => null,
      (e: Error) => e.message,
    );
    expect(failure).toMatch(text);
    if (!tok) expect(failure).not.toMatch(/^Ошибка/);
  });
});
