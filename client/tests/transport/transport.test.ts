import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ApiError } from '../../core/transport/apiError';
import { Transport, type SessionEvent } from '../../core/transport/transport';
import { reply, startFixture } from '../httpFixture';

type Fixture = Awaited<ReturnType<typeof startFixture>>;
let fx: Fixture;

beforeAll(async () => {
  fx = await startFixture((req, res) => {
    const u = new URL(req.url, 'http://x');
    const status = Number(u.searchParams.get('status') ?? 200);
    if (u.pathname === '/slow-head') return void setTimeout(() => reply(res, 200, '{}'), 400);
    if (u.pathname === '/slow-body') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.write('{"a":');
      return void setTimeout(() => res.end('1}'), 400);
    }
    if (u.pathname === '/echo') return reply(res, 200, JSON.stringify({ method: req.method, headers: req.headers, body: req.body }));
    if (u.pathname === '/upload') return reply(res, status, u.searchParams.get('body') ?? JSON.stringify({ url: '/uploads/x.png', name: 'x.png', type: 'image/png', size: 3, got: req.body.includes('name="file"; filename="x.png"') }));
    reply(res, status, u.searchParams.get('body') ?? undefined);
  });
});
afterAll(() => fx.close());

function make(origin = fx.origin, timeoutMs?: number) {
  const events: SessionEvent[] = [];
  const t = new Transport({
    origin,
    fetch: (i, init) => fetch(i, init),
    // Shrinks the 20 s head timer so the timeout row runs quickly; the rule under test is the same.
    setTimeout: timeoutMs === undefined ? undefined : (fn) => setTimeout(fn, timeoutMs),
  });
  t.setSessionEventHandler((e) => events.push(e));
  return { t, events };
}

async function failure(p: Promise<unknown>): Promise<ApiError> {
  try {
    await p;
  } catch (e) {
    return e as ApiError;
  }
  throw new Error('expected a failure');
}

describe('request failures', () => {
  const q = (status: number, body?: object | string) =>
    `/x?status=${status}${body === undefined ? '' : `&body=${encodeURIComponent(typeof body === 'string' ? body : JSON.stringify(body))}`}`;

  it.each([
    ['error text is used', q(400, { error: 'Логин занят' }), 400, 'Логин занят', []],
    ['no error text: Ошибка and status', q(502), 502, 'Ошибка 502', []],
    ['empty error text: Ошибка and status', q(500, { error: '' }), 500, 'Ошибка 500', []],
    ['non-JSON body counts as empty', q(500, '<html>oops'), 500, 'Ошибка 500', []],
    ['401 raises unauthorized', q(401, { error: 'Нужно войти' }), 401, 'Нужно войти', [{ kind: 'unauthorized' }]],
    ['403 banned raises banned with the text', q(403, { error: 'Вы заблокированы', code: 'banned' }), 403, 'Вы заблокированы', [{ kind: 'banned', message: 'Вы заблокированы' }]],
    ['403 without banned raises nothing', q(403, { error: 'Нет доступа' }), 403, 'Нет доступа', []],
  ] as const)('%s', async (_name, path, status, message, expected) => {
    const { t, events } = make();
    const e = await failure(t.request(path));
    expect(e).toBeInstanceOf(ApiError);
    expect([e.status, e.message]).toEqual([status, message]);
    expect(e.data).toBeTypeOf('object');
    expect(events).toEqual(expected);
  });

  it('delivers the session event before the caller sees the error', async () => {
    const order: string[] = [];
    const t = new Transport({ origin: fx.origin, fetch: (i, init) => fetch(i, init) });
    t.setSessionEventHandler(() => order.push('event'));
    await t.request(q(401)).catch(() => order.push('error'));
    expect(order).toEqual(['event', 'error']);
  });

  it('refused connection: Не удалось связаться с сервером, status 0, no data', async () => {
    const { t } = make('http://127.0.0.1:1');
    const e = await failure(t.request('/x'));
    expect([e.message, e.status, e.data]).toEqual(['Не удалось связаться с сервером', 0, undefined]);
  });

  it('no response head in time: Сервер слишком долго не отвечает', async () => {
    const { t } = make(fx.origin, 100);
    const e = await failure(t.request('/slow-head'));
    expect([e.message, e.status]).toEqual(['Сервер слишком долго не отвечает', 0]);
  });

  it('the timer covers the head only: a slow body is still read', async () => {
    const { t } = make(fx.origin, 100);
    await expect(t.request('/slow-body')).resolves.toEqual({ a: 1 });
  });
});

describe('request success', () => {
  it('an empty 2xx body is an empty object', async () => {
    const { t } = make();
    await expect(t.request('/x?status=204')).resolves.toEqual({});
    await expect(t.request('/x?status=200')).resolves.toEqual({});
  });

  it('sends the JSON content type only with a body, the bearer token and the caller headers', async () => {
    const { t } = make();
    const withBody = (await t.request('/echo', { method: 'POST', body: '{"a":1}', headers: { 'X-A': 'b' } }, 'tok')) as {
      method: string;
      headers: Record<string, string>;
      body: string;
    };
    expect(withBody.method).toBe('POST');
    expect(withBody.headers['content-type']).toBe('application/json');
    expect(withBody.headers['authorization']).toBe('Bearer tok');
    expect(withBody.headers['x-a']).toBe('b');
    expect(withBody.body).toBe('{"a":1}');
    const bare = (await t.request('/echo')) as { method: string; headers: Record<string, string> };
    expect(bare.method).toBe('GET');
    expect(bare.headers['content-type']).toBeUndefined();
    expect(bare.headers['authorization']).toBeUndefined();
  });

  it('keeps no copy of an answer in the engine cache and sends no cookies', async () => {
    const inits: RequestInit[] = [];
    const t = new Transport({ origin: fx.origin, fetch: (i, init) => (inits.push(init ?? {}), fetch(i, init)) });
    await t.request('/x?status=200', {}, 'tok');
    await t.request('/echo', { method: 'POST', body: '{}' });
    expect(inits.map((i) => [i.cache, i.credentials])).toEqual([
      ['no-store', 'omit'],
      ['no-store', 'omit'],
    ]);
  });
});

describe('resolve URL', () => {
  const o = 'http://svc.test';
  it.each([
    ['tok+/=', '/uploads/a.png', `${o}/uploads/a.png?t=tok%2B%2F%3D`],
    ['tok', '/uploads/a.png?x=1', `${o}/uploads/a.png?x=1&t=tok`],
    ['tok', 'uploads/a.png', `${o}/uploads/a.png?t=tok`],
    ['tok', '/emoji/smile.png', `${o}/emoji/smile.png`],
    ['tok', 'HTTPS://cdn.test/a.png', 'HTTPS://cdn.test/a.png'],
    ['tok', 'http://cdn.test/a.png', 'http://cdn.test/a.png'],
    ['tok', 'data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ['tok', 'blob:http://x/1', 'blob:http://x/1'],
    ['', '/uploads/a.png', `${o}/uploads/a.png`],
    ['tok', '/download/solmarek.apk', `${o}/download/solmarek.apk`],
  ])('media token %j, %s', (token, path, expected) => {
    const t = new Transport({ origin: o, fetch });
    t.setMediaToken(token);
    expect(t.resolveUrl(path)).toBe(expected);
  });
});
