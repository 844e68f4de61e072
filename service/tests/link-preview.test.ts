import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { isInternalAddress } from '../src/preview/addresses.js';
import { readOpenGraph } from '../src/preview/openGraph.js';
import { api, register, startService, type Account, type Running } from './helpers.js';

/** A page server on loopback that counts what reaches it. */
async function pageServer(handler: (path: string, res: import('node:http').ServerResponse) => void) {
  const hits: string[] = [];
  const server: Server = createServer((req, res) => {
    hits.push(req.url ?? '');
    handler(req.url ?? '', res);
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  return { server, hits, port: (server.address() as AddressInfo).port };
}

const PAGE = `<!doctype html><html><head>
<meta property="og:title" content="Новости &amp; события &#171;дня&#187;">
<meta property='og:description' content="Что &lt;b&gt;случилось&lt;/b&gt; сегодня">
<meta property="og:image" content="/img/cover.png">
<meta property="og:site_name" content="Пример">
<title>Запасной заголовок</title></head><body>текст</body></html>`;

describe('link previews', () => {
  let svc: Running;
  let me: Account;
  let admitted: Awaited<ReturnType<typeof pageServer>>;
  let internal: Awaited<ReturnType<typeof pageServer>>;
  let slowRelease: () => void = () => undefined;

  beforeAll(async () => {
    internal = await pageServer((_p, res) => res.end(PAGE));
    admitted = await pageServer((path, res) => {
      if (path === '/page') return void res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(PAGE);
      if (path === '/cp1251') {
        // "Погода" and "Ясно" in windows-1251, declared only by the page's meta tag.
        const title = Buffer.from([0xcf, 0xee, 0xe3, 0xee, 0xe4, 0xe0]);
        const desc = Buffer.from([0xdf, 0xf1, 0xed, 0xee]);
        return void res
          .writeHead(200, { 'Content-Type': 'text/html' })
          .end(Buffer.concat([Buffer.from('<meta charset="windows-1251"><meta property="og:title" content="'), title, Buffer.from('"><meta name="description" content="'), desc, Buffer.from('">')]));
      }
      if (path === '/plain') return void res.writeHead(200, { 'Content-Type': 'text/html' }).end('<title> Только  заголовок </title>');
      if (path === '/to-internal') return void res.writeHead(302, { Location: `http://127.0.0.1:${internal.port}/secret` }).end();
      if (path === '/to-localhost') return void res.writeHead(301, { Location: `http://localhost:${admitted.port}/page` }).end();
      if (path === '/to-metadata') return void res.writeHead(302, { Location: 'http://169.254.169.254/latest/meta-data/' }).end();
      if (path === '/hop') return void res.writeHead(302, { Location: '/page' }).end();
      if (path === '/loop') return void res.writeHead(302, { Location: '/loop' }).end();
      if (path === '/slow') {
        slowRelease = () => res.writeHead(200, { 'Content-Type': 'text/html' }).end('<meta property="og:title" content="Медленно">');
        return;
      }
      if (path.startsWith('/hang')) return; // never answers
      if (path === '/meta-run') {
        // Built to take a backtracking reader minutes: a long run of tags that never close.
        return void res.writeHead(200, { 'Content-Type': 'text/html' }).end('<title>Ловушка</title>' + '<meta '.repeat(40_000));
      }
      if (path === '/endless') {
        res.writeHead(200, { 'Content-Type': 'text/html' });
        res.write('<meta property="og:title" content="Бесконечная">');
        const chunk = 'x'.repeat(64 * 1024);
        const pump = () => {
          while (res.write(chunk));
          res.once('drain', pump);
        };
        res.on('close', () => res.removeAllListeners('drain'));
        return pump();
      }
      res.writeHead(404).end();
    });
    svc = await startService({
      linkPreview: { admittedHosts: [`127.0.0.1:${admitted.port}`], timeoutMs: 1500, maxBytes: 256 * 1024 },
    });
    me = await register(svc.url, 'reader');
  });

  afterAll(async () => {
    await svc?.stop();
    for (const s of [admitted, internal]) {
      s?.server.closeAllConnections();
      s?.server.close();
    }
  });

  const preview = (url: string, token: string | null = me.token) =>
    api(svc.url, 'GET', `/og-preview?url=${encodeURIComponent(url)}`, token ? { token } : {});

  it('reads the Open Graph tags of an admitted page, entities decoded and the image made absolute', async () => {
    const r = await preview(`http://127.0.0.1:${admitted.port}/page`);
    expect(r.status).toBe(200);
    expect(r.body).toEqual({
      title: 'Новости & события «дня»',
      description: 'Что <b>случилось</b> сегодня',
      image: `http://127.0.0.1:${admitted.port}/img/cover.png`,
      site: 'Пример',
    });
    expect((await preview(`http://127.0.0.1:${admitted.port}/plain`)).body).toEqual({ title: 'Только заголовок' });
    expect((await preview(`http://127.0.0.1:${admitted.port}/hop`)).body.title).toBe('Новости & события «дня»');
    expect((await preview(`http://127.0.0.1:${admitted.port}/cp1251`)).body).toEqual({ title: 'Погода', description: 'Ясно' });
  });

  it('needs a signed-in user', async () => {
    expect((await preview(`http://127.0.0.1:${admitted.port}/page`, null)).status).toBe(401);
  });

  it('refuses internal addresses, names that resolve to them and redirects to them, without reaching them', async () => {
    const refused = [
      `http://127.0.0.1:${internal.port}/`,
      `http://localhost:${internal.port}/`,
      `http://[::1]:${internal.port}/`,
      `http://[::ffff:127.0.0.1]:${internal.port}/`,
      `http://2130706433:${internal.port}/`,
      `http://0x7f.1:${internal.port}/`,
      'http://10.1.2.3/',
      'http://172.20.0.5/',
      'http://192.168.1.1/',
      'http://169.254.169.254/latest/meta-data/',
      'http://[fe80::1]/',
      'http://[fd00::1]/',
      'http://0.0.0.0/',
      `http://127.0.0.1:${admitted.port + 1 === internal.port ? admitted.port + 2 : admitted.port + 1}/`,
      `http://127.0.0.1:${admitted.port}/to-internal`,
      `http://127.0.0.1:${admitted.port}/to-localhost`,
      `http://127.0.0.1:${admitted.port}/to-metadata`,
      `file:///etc/passwd`,
      `ftp://127.0.0.1:${admitted.port}/page`,
      'javascript:alert(1)',
      'не ссылка',
    ];
    for (const url of refused) {
      const r = await preview(url);
      expect(r.status, url).toBe(400);
      expect(r.body.error, url).toBe('Предпросмотр этой ссылки недоступен');
    }
    expect(internal.hits).toEqual([]);
  });

  it('fetches one address once while requests overlap, and answers later ones from the cache', async () => {
    const url = `http://127.0.0.1:${admitted.port}/slow`;
    const before = admitted.hits.filter((h) => h === '/slow').length;
    const answers = Array.from({ length: 5 }, () => preview(url));
    // The first request has reached the page once it is waiting for the release.
    while (!admitted.hits.includes('/slow')) await new Promise((r) => setImmediate(r));
    slowRelease();
    const all = await Promise.all(answers);
    expect(all.map((a) => a.body.title)).toEqual(Array(5).fill('Медленно'));
    expect((await preview(url)).body.title).toBe('Медленно');
    expect(admitted.hits.filter((h) => h === '/slow').length - before).toBe(1);
  });

  it('gives up on a page that never answers, endless pages and redirect loops', async () => {
    const hang = await preview(`http://127.0.0.1:${admitted.port}/hang`);
    expect(hang.status).toBe(502);
    expect(hang.body.error).toBe('Не удалось получить предпросмотр ссылки');
    expect((await preview(`http://127.0.0.1:${admitted.port}/endless`)).body).toEqual({ title: 'Бесконечная' });
    expect((await preview(`http://127.0.0.1:${admitted.port}/loop`)).status).toBe(502);
  });

  it('reads a page built to stall the parser without holding up other requests', async () => {
    const url = `http://127.0.0.1:${admitted.port}/meta-run`;
    const answer = preview(url);
    while (!admitted.hits.includes('/meta-run')) await new Promise((r) => setImmediate(r));
    // The service keeps answering while it reads the page.
    expect((await api(svc.url, 'GET', '/health')).status).toBe(200);
    expect((await answer).body).toEqual({ title: 'Ловушка' });
  }, 30_000);

  it('limits the fetches one user starts and keeps running at once', async () => {
    const flooder = await register(svc.url, 'flooder');
    const hanging = [1, 2, 3].map((n) => preview(`http://127.0.0.1:${admitted.port}/hang?${n}`, flooder.token));
    while (admitted.hits.filter((h) => h.startsWith('/hang?')).length < 3) await new Promise((r) => setImmediate(r));
    const fourth = await preview(`http://127.0.0.1:${admitted.port}/hang?4`, flooder.token);
    expect(fourth.status).toBe(429);
    expect(fourth.body.error).toBe('Слишком много запросов предпросмотра — попробуйте позже');
    // Someone else is not held up by the flooder's fetches.
    expect((await preview(`http://127.0.0.1:${admitted.port}/page`)).status).toBe(200);
    expect((await Promise.all(hanging)).map((r) => r.status)).toEqual([502, 502, 502]);

    // Fetches that end at once still count: a minute's allowance, then refusals.
    const statuses: number[] = [];
    for (let n = 0; n < 30; n++) statuses.push((await preview(`http://10.0.0.${n}/`, flooder.token)).status);
    expect(statuses.filter((s) => s === 429).length).toBe(3);
    expect(statuses.slice(-3)).toEqual([429, 429, 429]);
  });
});

describe('page reader', () => {
  // A backtracking reader needs seconds to minutes for each of these; a single pass needs milliseconds.
  const trap = 256 * 1024;
  it.each([
    ['a run of unfinished meta tags', '<meta '.repeat(trap / 6), {}],
    ['repeated titles that never close', '<title>'.repeat(trap / 7), {}],
    ['an attribute quote that never closes', '<meta property="og:title" content="' + 'a'.repeat(trap), {}],
    ['a tag of endless attributes', '<meta ' + 'a=b '.repeat(trap / 4), {}],
    ['comments that never close', '<!--'.repeat(trap / 4), {}],
    ['a card after a long body', '<p>x</p>'.repeat(trap / 8) + '<meta property="og:title" content="Поздно">', { title: 'Поздно' }],
  ])('%s, in one pass', (_name, html, card) => {
    const started = performance.now();
    expect(readOpenGraph(html, 'https://example.com/')).toEqual(card);
    expect(performance.now() - started).toBeLessThan(2000);
  });

  it('reads tags as a browser does: quoted ">" and either quote, first of a kind wins, raw text skipped', () => {
    const html = `<head><script>var s = "<meta property='og:title' content='в скрипте'>";</script>
      <!-- <meta property="og:title" content="в комментарии"> -->
      <META Property=og:title CONTENT='a > b'><meta property="og:title" content="второй">
      <meta name=description content=одно-слово><TITLE>Запас</title></head>`;
    expect(readOpenGraph(html, 'https://example.com/')).toEqual({ title: 'a > b', description: 'одно-слово' });
  });
});

describe('internal address ranges', () => {
  it.each([
    ['127.0.0.1', true],
    ['127.255.0.9', true],
    ['10.0.0.1', true],
    ['100.64.1.1', true],
    ['172.31.255.255', true],
    ['172.32.0.1', false],
    ['192.168.0.1', true],
    ['169.254.1.1', true],
    ['224.0.0.1', true],
    ['8.8.8.8', false],
    ['93.184.216.34', false],
    ['::1', true],
    ['::', true],
    ['::ffff:10.0.0.1', true],
    ['::ffff:8.8.8.8', false],
    ['64:ff9b::7f00:1', true],
    ['2002:7f00:1::', true],
    ['fe80::1%eth0', true],
    ['fc12::1', true],
    ['2a00:1450:4001:80b::200e', false],
    ['not-an-address', true],
  ])('%s → %s', (address, internal) => {
    expect(isInternalAddress(address)).toBe(internal);
  });
});
