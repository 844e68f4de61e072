import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createCatalogue } from '../../core/api/catalogue';
import { memoryStore } from '../../core/platform/keyValueStore';
import { retryDelay, SessionGate } from '../../core/session/gate';
import type { SessionKeyManager } from '../../core/session/keyManagerPort';
import { Transport } from '../../core/transport/transport';
import { reply, startFixture } from '../httpFixture';

type Fixture = Awaited<ReturnType<typeof startFixture>>;
let fx: Fixture;
/** How many more times /auth/me answers 503 for the token `flaky`. */
let flakyFailures = 0;
/** Tokens whose sessions were ended on the service. */
const loggedOut: string[] = [];

const user = (id: string, extra: object = {}) => ({ id, username: id, displayName: '', ...extra });

beforeAll(async () => {
  fx = await startFixture((req, res) => {
    const token = (req.headers['authorization'] ?? '').replace('Bearer ', '');
    const body = req.body ? JSON.parse(req.body) : {};
    switch (req.url) {
      case '/auth/me':
        if (token === 'good' || token === 'fresh') return reply(res, 200, JSON.stringify({ user: user(token), mediaToken: 'm-' + token }));
        if (token === 'banned') return reply(res, 403, JSON.stringify({ error: 'Аккаунт заблокирован за спам', code: 'banned' }));
        if (token === 'userless') return reply(res, 200, JSON.stringify({ mediaToken: 'm' }));
        if (token === 'flaky') return flakyFailures-- > 0 ? reply(res, 503) : reply(res, 200, JSON.stringify({ user: user('flaky') }));
        return reply(res, 401, JSON.stringify({ error: 'Требуется вход' }));
      case '/auth/login':
        if (body.password === 'secret') return reply(res, 200, JSON.stringify({ token: 'good', user: user('alex'), mediaToken: 'mt' }));
        if (body.password === 'no-user') return reply(res, 200, JSON.stringify({ token: 'good' }));
        if (body.password === 'no-token') return reply(res, 200, JSON.stringify({ user: user('alex') }));
        return reply(res, 401, JSON.stringify({ error: 'Неверный логин или пароль' }));
      case '/auth/guest':
        return reply(res, 200, JSON.stringify({ token: 'good', user: user('guest1', { isGuest: true }) }));
      case '/auth/logout':
        loggedOut.push(token);
        return reply(res, 200, '{}');
      case '/auth/media-token':
        return reply(res, 200, JSON.stringify({ mediaToken: 'refreshed' }));
      case '/auth/change-password':
        return reply(res, 200, JSON.stringify({ token: 'fresh', mediaToken: 'm2', mediaRevocationPending: true }));
      default:
        return reply(res, 404, JSON.stringify({ error: 'Не найдено' }));
    }
  });
});
afterAll(() => fx.close());

function setup(stored: Record<string, string> = {}, keyManager?: Partial<SessionKeyManager>) {
  const transport = new Transport({ origin: fx.origin, fetch: (i, init) => fetch(i, init) });
  const storage = memoryStore(stored);
  const calls: string[] = [];
  const km: SessionKeyManager = {
    setUp: async (token, userId, password) => void calls.push(`setUp ${token} ${userId} ${password}`),
    rewrap: async () => ({ ok: true, encPrivKey: 'WRAPPED' }),
    ...keyManager,
  };
  const gate = new SessionGate({ api: createCatalogue(transport), transport, storage, sessionStorage: memoryStore(), keyManager: km });
  return { gate, storage, transport, calls };
}

const until = async (check: () => boolean, ms = 4000) => {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('condition not reached');
    await new Promise((r) => setTimeout(r, 10));
  }
};

describe('start-up validation', () => {
  it('without a stored token shows the sign-in screen and asks nothing', () => {
    const before = fx.seen.length;
    const { gate } = setup();
    gate.start();
    expect(gate.screen.value).toBe('signIn');
    expect(fx.seen.length).toBe(before);
  });

  it('a valid token reaches the shell and sets the media token', async () => {
    const { gate, transport } = setup({ token: 'good' });
    gate.start();
    expect(gate.screen.value).toBe('loading');
    await until(() => gate.screen.value === 'shell');
    expect(gate.user.value?.id).toBe('good');
    expect(transport.resolveUrl('/uploads/a')).toContain('t=m-good');
  });

  it('a 401 removes the stored token and shows the sign-in screen', async () => {
    const { gate, storage } = setup({ token: 'revoked', themeMode: 'light' });
    gate.start();
    await until(() => gate.screen.value === 'signIn');
    expect(storage.dump()).toEqual({ themeMode: 'light' });
  });

  it('a ban shows the blocked screen with the service text; leaving it shows sign-in', async () => {
    const { gate, storage } = setup({ token: 'banned' });
    gate.start();
    await until(() => gate.screen.value === 'banned');
    expect(gate.bannedMessage.value).toBe('Аккаунт заблокирован за спам');
    expect(storage.get('token')).toBeNull();
    gate.dismissBan();
    expect(gate.screen.value).toBe('signIn');
  });

  it('the service unreachable: lost-connection screen, then the shell without a click once it answers', async () => {
    flakyFailures = 1;
    const { gate } = setup({ token: 'flaky' });
    gate.start();
    await until(() => gate.screen.value === 'reconnecting');
    await until(() => gate.screen.value === 'shell', 5000);
    gate.dispose();
  });

  it('an answer without the user keeps the token and retries as if the service were unreachable', async () => {
    const { gate, storage } = setup({ token: 'userless' });
    gate.start();
    await until(() => gate.screen.value === 'reconnecting');
    expect(gate.user.value).toBeNull();
    expect(storage.get('token')).toBe('userless');
    gate.dispose();
  });

  it('retry delays grow by 2 s up to 10 s', () => {
    expect([1, 2, 3, 4, 5, 6, 40].map(retryDelay)).toEqual([2000, 4000, 6000, 8000, 10000, 10000, 10000]);
  });
});

describe('sign-in and the account operations', () => {
  it('password sign-in runs the key set-up before handing over, and stores the token', async () => {
    const { gate, storage, calls } = setup();
    gate.start();
    const screens: string[] = [];
    const km = await gate.signIn('login', 'alex', 'secret');
    screens.push(gate.screen.value);
    expect(km).toEqual({ ok: true });
    expect(calls).toEqual(['setUp good alex secret']);
    expect(screens).toEqual(['shell']);
    expect(storage.get('token')).toBe('good');
  });

  it('a refused sign-in shows the service text and stays on the sign-in screen', async () => {
    const { gate, storage } = setup();
    gate.start();
    await expect(gate.signIn('login', 'alex', 'wrong')).resolves.toEqual({ ok: false, message: 'Неверный логин или пароль' });
    expect(gate.screen.value).toBe('signIn');
    expect(storage.get('token')).toBeNull();
  });

  it.each(['no-user', 'no-token'])('a sign-in answer with %s gives a Russian text and stores nothing', async (password) => {
    const { gate, storage, calls } = setup();
    gate.start();
    await expect(gate.signIn('login', 'alex', password)).resolves.toEqual({
      ok: false,
      message: 'Сервер прислал неполный ответ. Попробуйте ещё раз.',
    });
    expect(gate.screen.value).toBe('signIn');
    expect(storage.get('token')).toBeNull();
    expect(calls).toEqual([]);
  });

  it('a key set-up that throws does not stop the sign-in', async () => {
    const { gate } = setup({}, { setUp: async () => Promise.reject(new Error('boom')) });
    gate.start();
    await expect(gate.signIn('login', 'alex', 'secret')).resolves.toEqual({ ok: true });
    expect(gate.screen.value).toBe('shell');
  });

  it('guest sign-in hands the generated password to the key set-up', async () => {
    const { gate, calls } = setup();
    gate.start();
    await gate.signInAsGuest();
    expect(gate.user.value?.isGuest).toBe(true);
    expect(calls[0]).toMatch(/^setUp good guest1 [A-Za-z0-9]{20,32}$/);
  });

  it('a claim with a 5-character password is refused without a request', async () => {
    const { gate } = setup({ token: 'good' });
    gate.start();
    await until(() => gate.screen.value === 'shell');
    const before = fx.seen.length;
    await expect(gate.claimAccount('alex', '12345')).resolves.toEqual({ ok: false, message: 'Пароль — минимум 6 символов' });
    expect(fx.seen.length).toBe(before);
  });

  it('a refused re-wrap stops the password change before any request', async () => {
    const { gate } = setup({ token: 'good' }, { rewrap: async () => ({ ok: false, message: 'Ключ недоступен' }) });
    gate.start();
    await until(() => gate.screen.value === 'shell');
    const before = fx.seen.length;
    await expect(gate.changePassword('secret', 'secret2')).resolves.toEqual({ ok: false, message: 'Ключ недоступен' });
    expect(fx.seen.length).toBe(before);
  });

  it('a password change installs the returned token, keeps the shell, and sends the re-wrapped key', async () => {
    const { gate, storage } = setup({ token: 'good' });
    gate.start();
    await until(() => gate.screen.value === 'shell');
    const outcome = await gate.changePassword('secret', 'secret2');
    expect(outcome.ok && outcome.message).toBe(
      'Пароль изменён. Halcyra временно не подтвердил завершение старых звонков — новые подключения уже заблокированы.',
    );
    expect(JSON.parse(fx.seen[fx.seen.length - 1].body)).toEqual({ currentPassword: 'secret', newPassword: 'secret2', encPrivKey: 'WRAPPED' });
    expect(storage.get('token')).toBe('fresh');
    expect(gate.screen.value).toBe('shell');
    await until(() => gate.user.value?.id === 'fresh');
  });

  it('sign-out removes the token only', async () => {
    const { gate, storage, transport } = setup({ token: 'good', accentColor: '#54b3a6' });
    gate.start();
    await until(() => gate.screen.value === 'shell');
    gate.signOut();
    expect(gate.screen.value).toBe('signIn');
    expect(storage.dump()).toEqual({ accentColor: '#54b3a6' });
    await until(() => loggedOut.includes('good'));
    expect(transport.resolveUrl('/uploads/a')).not.toContain('t=');
  });

  it('a 401 on any request while signed in ends the session', async () => {
    const { gate, storage, transport } = setup({ token: 'good' });
    gate.start();
    await until(() => gate.screen.value === 'shell');
    await transport.request('/auth/me', {}, 'revoked').catch(() => undefined);
    expect(gate.screen.value).toBe('signIn');
    expect(storage.get('token')).toBeNull();
  });
});

describe('media token upkeep', () => {
  it('asks again on becoming visible only after an hour, and every four hours', async () => {
    const transport = new Transport({ origin: fx.origin, fetch: (i, init) => fetch(i, init) });
    let now = 1_000_000;
    let visible = true;
    let notify = () => undefined as void;
    const intervals: Array<[() => void, number]> = [];
    const realSetInterval = globalThis.setInterval;
    globalThis.setInterval = ((fn: () => void, ms: number) => {
      intervals.push([fn, ms]);
      return 0 as unknown as ReturnType<typeof setInterval>;
    }) as typeof setInterval;
    try {
      const gate = new SessionGate({
        api: createCatalogue(transport),
        transport,
        storage: memoryStore({ token: 'good' }),
        sessionStorage: memoryStore(),
        keyManager: { setUp: async () => undefined, rewrap: async () => ({ ok: true }) },
        visibility: { isVisible: () => visible, subscribe: (cb) => ((notify = cb), () => undefined) },
        now: () => now,
      });
      gate.start();
      await until(() => gate.screen.value === 'shell');
      const asked = () => fx.seen.filter((r) => r.url === '/auth/media-token').length;
      const before = asked();

      now += 59 * 60 * 1000;
      notify();
      await new Promise((r) => setTimeout(r, 100));
      expect(asked()).toBe(before);

      now += 2 * 60 * 1000;
      visible = false;
      notify();
      await new Promise((r) => setTimeout(r, 100));
      expect(asked()).toBe(before);

      visible = true;
      notify();
      await until(() => asked() === before + 1);
      await until(() => transport.resolveUrl('/uploads/x').endsWith('t=refreshed'));

      expect(intervals.map(([, ms]) => ms)).toContain(4 * 60 * 60 * 1000);
      intervals.find(([, ms]) => ms === 4 * 60 * 60 * 1000)![0]();
      await until(() => asked() === before + 2);
      gate.dispose();
    } finally {
      globalThis.setInterval = realSetInterval;
    }
  });
});
