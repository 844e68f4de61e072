import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { api, connect, next, refusal, register, startService, uploadFile, type Running } from './helpers.js';
import { SESSION_TTL_MS } from '../src/auth/sessions.js';

let svc: Running;
beforeAll(async () => {
  svc = await startService();
});
afterAll(async () => {
  await svc.stop();
});

const userCount = () => (svc.service.db.prepare('SELECT COUNT(*) AS n FROM users').get() as { n: number }).n;

describe('registration and sign-in', () => {
  it('registers, validates the token with me, and signs in again', async () => {
    const reg = await api(svc.url, 'POST', '/auth/register', {
      body: { username: 'alice', password: 'secret1', displayName: '  Алиса  ' },
    });
    expect(reg.status).toBe(200);
    expect(reg.body.user).toMatchObject({ username: 'alice', displayName: 'Алиса', isGuest: false, isAdmin: false, notifyDm: true });
    expect(reg.body.token).toMatch(/^[A-Za-z0-9_-]{40,}$/);
    expect(reg.body.mediaToken).toBeTruthy();

    const me = await api(svc.url, 'GET', '/auth/me', { token: reg.body.token });
    expect(me.status).toBe(200);
    expect(me.body.user.id).toBe(reg.body.user.id);
    expect(me.body.mediaToken).toBeTruthy();

    const login = await api(svc.url, 'POST', '/auth/login', { body: { username: 'ALICE', password: 'secret1' } });
    expect(login.status).toBe(200);
    expect(login.body.token).not.toBe(reg.body.token);

    // Only a hash of the token is stored, and the password is an scrypt hash.
    const row = svc.service.db.prepare('SELECT password_hash FROM users WHERE username = ?').get('alice') as any;
    expect(row.password_hash).toMatch(/^scrypt\$/);
    const tokens = svc.service.db.prepare('SELECT token_hash FROM sessions').all() as any[];
    expect(tokens.map((t) => t.token_hash)).not.toContain(reg.body.token);
  });

  it.each([
    ['name taken, in any letter case', { username: 'Alice', password: 'secret1' }, 409, 'Это имя пользователя уже занято'],
    ['password of 5 characters', { username: 'bob', password: '12345' }, 400, 'Пароль — минимум 6 символов'],
    ['login too short', { username: 'ab', password: 'secret1' }, 400, 'Логин: от 3 до 32 символов'],
    ['login with spaces', { username: 'bad name', password: 'secret1' }, 400, 'Логин: от 3 до 32 символов'],
    ['login in Cyrillic', { username: 'иван', password: 'secret1' }, 400, 'Логин: от 3 до 32 символов'],
    ['login of 33 characters', { username: 'a'.repeat(33), password: 'secret1' }, 400, 'Логин: от 3 до 32 символов'],
    ['display name too long', { username: 'carol', password: 'secret1', displayName: 'я'.repeat(33) }, 400, 'Ник — не длиннее 32 символов'],
  ])('refuses registration: %s', async (_name, body, status, text) => {
    const before = userCount();
    const res = await api(svc.url, 'POST', '/auth/register', { body });
    expect(res.status).toBe(status);
    expect(res.body.error).toContain(text);
    expect(userCount()).toBe(before);
  });

  it('refuses a wrong password and an unknown login with the same text', async () => {
    const wrong = await api(svc.url, 'POST', '/auth/login', { body: { username: 'alice', password: 'nope-nope' } });
    const unknown = await api(svc.url, 'POST', '/auth/login', { body: { username: 'nobody', password: 'nope-nope' } });
    expect(wrong.status).toBe(401);
    expect(unknown.status).toBe(401);
    expect(wrong.body.error).toBe('Неверное имя пользователя или пароль');
    expect(unknown.body.error).toBe(wrong.body.error);
  });

  it('answers 401 for a missing or unknown token', async () => {
    expect((await api(svc.url, 'GET', '/auth/me')).status).toBe(401);
    const res = await api(svc.url, 'GET', '/auth/me', { token: 'made-up' });
    expect(res.status).toBe(401);
    expect(res.body.error).toBe('Требуется вход');
  });
});

describe('bad input changes nothing', () => {
  it.each([
    ['malformed JSON', { raw: '{"username": "x",' }, 400, 'Некорректный JSON в запросе'],
    ['a JSON list', { raw: '["x"]' }, 400, 'Некорректные данные запроса'],
    ['missing password', { body: { username: 'dave' } }, 400, 'Укажите имя пользователя и пароль'],
    ['password of the wrong type', { body: { username: 'dave', password: 123456 } }, 400, 'Укажите имя пользователя и пароль'],
    ['a huge body', { body: { username: 'dave', password: 'x'.repeat(400 * 1024) } }, 413, 'Слишком большой запрос'],
    ['a foreign content type', { raw: 'username=dave', headers: { 'Content-Type': 'application/x-www-form-urlencoded' } }, 415, 'Неподдерживаемый тип данных запроса'],
  ])('%s', async (_name, opts, status, text) => {
    const before = userCount();
    const res = await api(svc.url, 'POST', '/auth/register', opts as any);
    expect(res.status).toBe(status);
    expect(res.body.error).toBe(text);
    expect(userCount()).toBe(before);
  });

  it('answers unknown paths with a Russian 404', async () => {
    const res = await api(svc.url, 'GET', '/no/such/thing');
    expect(res.status).toBe(404);
    expect(res.body.error).toBe('Не найдено');
  });
});

describe('guest accounts and claiming', () => {
  it('creates a guest, then claims it with a login, a new token and the re-wrapped key', async () => {
    const guest = await api(svc.url, 'POST', '/auth/guest', { body: { password: 'RandomGuestPassword123' } });
    expect(guest.status).toBe(200);
    expect(guest.body.user.isGuest).toBe(true);
    const oldToken = guest.body.token;

    const claim = await api(svc.url, 'POST', '/auth/claim', {
      token: oldToken,
      body: { username: 'claimed', password: 'newpass1', encPrivKey: 'QUJDRA==' },
    });
    expect(claim.status).toBe(200);
    expect(claim.body.user).toMatchObject({ username: 'claimed', isGuest: false });
    expect(claim.body.mediaRevocationPending).toBe(false);
    expect(claim.body.token).toBeTruthy();
    expect(claim.body.mediaToken).toBeTruthy();

    expect((await api(svc.url, 'GET', '/auth/me', { token: oldToken })).status).toBe(401);
    expect((await api(svc.url, 'GET', '/auth/me', { token: claim.body.token })).status).toBe(200);
    const keys = await api(svc.url, 'GET', '/keys/me', { token: claim.body.token });
    expect(keys.body.encPrivKey).toBe('QUJDRA==');
    const login = await api(svc.url, 'POST', '/auth/login', { body: { username: 'claimed', password: 'newpass1' } });
    expect(login.status).toBe(200);

    const again = await api(svc.url, 'POST', '/auth/claim', {
      token: claim.body.token,
      body: { username: 'claimed2', password: 'newpass1' },
    });
    expect(again.status).toBe(409);
    expect(again.body.error).toBe('Аккаунт уже закреплён');
  });

  it('refuses a claim with a taken login or a short password and keeps the guest as it was', async () => {
    const guest = await api(svc.url, 'POST', '/auth/guest', { body: { password: 'AnotherGuestPassword1' } });
    const taken = await api(svc.url, 'POST', '/auth/claim', {
      token: guest.body.token,
      body: { username: 'alice', password: 'newpass1' },
    });
    expect(taken.status).toBe(409);
    const short = await api(svc.url, 'POST', '/auth/claim', {
      token: guest.body.token,
      body: { username: 'freshname', password: '12345' },
    });
    expect(short.body.error).toBe('Пароль — минимум 6 символов');
    const me = await api(svc.url, 'GET', '/auth/me', { token: guest.body.token });
    expect(me.body.user.isGuest).toBe(true);
  });
});

describe('password change and deletion', () => {
  it('changes the password: new token, old ones revoked, blob replaced', async () => {
    const acc = await register(svc.url, 'changer', 'first-pass');
    const second = await api(svc.url, 'POST', '/auth/login', { body: { username: 'changer', password: 'first-pass' } });
    await api(svc.url, 'POST', '/keys/init', { token: acc.token, body: { pubKey: 'UFVC', encPrivKey: 'T0xE' } });

    const wrong = await api(svc.url, 'POST', '/auth/change-password', {
      token: acc.token,
      body: { currentPassword: 'not-it', newPassword: 'second-pass' },
    });
    expect(wrong.status).toBe(400);
    expect(wrong.body.error).toBe('Неверный текущий пароль');
    const short = await api(svc.url, 'POST', '/auth/change-password', {
      token: acc.token,
      body: { currentPassword: 'first-pass', newPassword: '12345' },
    });
    expect(short.body.error).toBe('Новый пароль — минимум 6 символов');

    const ok = await api(svc.url, 'POST', '/auth/change-password', {
      token: acc.token,
      body: { currentPassword: 'first-pass', newPassword: 'second-pass', encPrivKey: 'TkVX' },
    });
    expect(ok.status).toBe(200);
    expect(ok.body).toMatchObject({ mediaRevocationPending: false });
    for (const old of [acc.token, second.body.token]) {
      expect((await api(svc.url, 'GET', '/auth/me', { token: old })).status).toBe(401);
    }
    const keys = await api(svc.url, 'GET', '/keys/me', { token: ok.body.token });
    expect(keys.body).toEqual({ pubKey: 'UFVC', encPrivKey: 'TkVX' });
    expect((await api(svc.url, 'POST', '/auth/login', { body: { username: 'changer', password: 'first-pass' } })).status).toBe(401);
    expect((await api(svc.url, 'POST', '/auth/login', { body: { username: 'changer', password: 'second-pass' } })).status).toBe(200);
  });

  it('deletes an account only with its password', async () => {
    const acc = await register(svc.url, 'leaver', 'leaver-pass');
    const wrong = await api(svc.url, 'POST', '/auth/delete', { token: acc.token, body: { password: 'x' } });
    expect(wrong.body.error).toBe('Неверный пароль');
    expect((await api(svc.url, 'GET', '/auth/me', { token: acc.token })).status).toBe(200);
    const ok = await api(svc.url, 'POST', '/auth/delete', { token: acc.token, body: { password: 'leaver-pass' } });
    expect(ok.status).toBe(200);
    expect((await api(svc.url, 'GET', '/auth/me', { token: acc.token })).status).toBe(401);
    expect((await api(svc.url, 'POST', '/auth/login', { body: { username: 'leaver', password: 'leaver-pass' } })).status).toBe(401);
  });
});

describe('a stolen session token', () => {
  it('gets a few password checks per account across change, deletion and key backup, whatever session asks', async () => {
    const acc = await register(svc.url, 'guessed', 'right-pass');
    await api(svc.url, 'POST', '/keys/init', { token: acc.token, body: { pubKey: 'UFVC', encPrivKey: 'UFJJVg==' } });
    const tries: Array<[string, Record<string, unknown>]> = [
      ['/auth/change-password', { currentPassword: 'guess-1', newPassword: 'new-pass-1' }],
      ['/auth/delete', { password: 'guess-2' }],
      ['/keys/rewrap', { currentPassword: 'guess-3', encPrivKey: 'TkVX' }],
      ['/auth/change-password', { currentPassword: 'guess-4', newPassword: 'new-pass-1' }],
      ['/auth/delete', { password: 'guess-5' }],
    ];
    for (const [path, body] of tries) expect([path, (await api(svc.url, 'POST', path, { token: acc.token, body })).status]).toEqual([path, 400]);
    // Another sign-in of the same account shares the budget; even the right password waits.
    const other = (await api(svc.url, 'POST', '/auth/login', { body: { username: 'guessed', password: 'right-pass' } })).body.token;
    const refused = await api(svc.url, 'POST', '/auth/delete', { token: other, body: { password: 'right-pass' } });
    expect(refused.status).toBe(429);
    expect(refused.body.error).toBe('Слишком много попыток ввода пароля. Повторите через 15 мин');
    expect((await api(svc.url, 'GET', '/auth/me', { token: acc.token })).status).toBe(200);
    // Someone else's account is not held up.
    const bystander = await register(svc.url, 'bystander', 'own-pass');
    const change = await api(svc.url, 'POST', '/auth/change-password', {
      token: bystander.token,
      body: { currentPassword: 'own-pass', newPassword: 'own-pass-2' },
    });
    expect(change.status).toBe(200);
  });

  it('stops working when its owner signs out: requests, media links and the live channel', async () => {
    const acc = await register(svc.url, 'leaving', 'leaving-pass');
    const phone = (await api(svc.url, 'POST', '/auth/login', { body: { username: 'leaving', password: 'leaving-pass' } })).body;
    const up = await uploadFile(svc.url, acc.token, new Blob(['x']), 'a.txt');
    const socket = await connect(svc.url, acc.token);
    const dropped = next(socket, 'disconnect');
    expect((await api(svc.url, 'POST', '/auth/logout', { token: acc.token, body: {} })).status).toBe(200);
    expect(await dropped).toBe('io server disconnect');
    expect((await api(svc.url, 'GET', '/auth/me', { token: acc.token })).status).toBe(401);
    expect((await fetch(`${svc.url}${up.body.url}?t=${acc.mediaToken}`)).status).toBe(403);
    expect((await refusal(svc.url, acc.token)).message).toBe('Требуется вход');
    // The other device stays signed in.
    expect((await api(svc.url, 'GET', '/auth/me', { token: phone.token })).status).toBe(200);
  });

  it('expires with its session, which lasts a bounded time after sign-in', async () => {
    const acc = await register(svc.url, 'ageing', 'ageing-pass');
    const up = await uploadFile(svc.url, acc.token, new Blob(['x']), 'a.txt');
    const age = (ms: number) =>
      svc.service.db.prepare('UPDATE sessions SET created_at = ? WHERE user_id = ?').run(new Date(Date.now() - ms).toISOString(), acc.user.id);
    age(SESSION_TTL_MS - 60_000);
    expect((await api(svc.url, 'GET', '/auth/me', { token: acc.token })).status).toBe(200);
    age(SESSION_TTL_MS + 60_000);
    expect((await api(svc.url, 'GET', '/auth/me', { token: acc.token })).status).toBe(401);
    expect((await fetch(`${svc.url}${up.body.url}?t=${acc.mediaToken}`)).status).toBe(403);
    expect((await refusal(svc.url, acc.token)).message).toBe('Требуется вход');
  });
});

describe('profile settings', () => {
  it('sets and clears the display name', async () => {
    const acc = await register(svc.url, 'namer');
    const set = await api(svc.url, 'POST', '/auth/display-name', { token: acc.token, body: { displayName: 'Новое имя' } });
    expect(set.body.user.displayName).toBe('Новое имя');
    const cleared = await api(svc.url, 'POST', '/auth/display-name', { token: acc.token, body: { displayName: '   ' } });
    expect(cleared.body.user.displayName).toBeNull();
  });

  it('changes only the notification flags given, and refuses non-booleans', async () => {
    const acc = await register(svc.url, 'prefs');
    const res = await api(svc.url, 'POST', '/auth/notification-prefs', { token: acc.token, body: { dndEnabled: true } });
    expect(res.body.user).toMatchObject({ dndEnabled: true, notifyDm: true, notifyMention: true, notifyCall: true });
    const bad = await api(svc.url, 'POST', '/auth/notification-prefs', { token: acc.token, body: { notifyDm: 'no' } });
    expect(bad.status).toBe(400);
    const me = await api(svc.url, 'GET', '/auth/me', { token: acc.token });
    expect(me.body.user.notifyDm).toBe(true);
  });

  it('accepts only an uploaded image as avatar, and null to remove it', async () => {
    const acc = await register(svc.url, 'avatarer');
    for (const url of ['https://evil.example/x.png', 'javascript:alert(1)', '/uploads/../solmarek.sqlite', '/uploads/' + 'a'.repeat(32) + '.png']) {
      const res = await api(svc.url, 'POST', '/auth/avatar', { token: acc.token, body: { url } });
      expect(res.status).toBe(400);
    }
    const form = new FormData();
    form.append('file', new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], { type: 'image/png' }), 'me.png');
    const up = await (await fetch(`${svc.url}/upload`, { method: 'POST', headers: { Authorization: `Bearer ${acc.token}` }, body: form })).json();
    const set = await api(svc.url, 'POST', '/auth/avatar', { token: acc.token, body: { url: up.url } });
    expect(set.body.user.avatarUrl).toBe(up.url);
    const removed = await api(svc.url, 'POST', '/auth/avatar', { token: acc.token, body: { url: null } });
    expect(removed.body.user.avatarUrl).toBeNull();
  });
});

describe('cross-origin access', () => {
  it.each([
    ['solmarek://localhost', true],
    ['http://solmarek.localhost', true],
    ['http://solmarek.localhost.evil.example', false],
    ['http://127.0.0.1:5173', true],
    ['http://localhost:8080', true],
    ['https://evil.example', false],
    ['http://127.0.0.1.evil.example', false],
    ['null', false],
  ])('origin %s allowed: %s', async (origin, allowed) => {
    const pre = await fetch(`${svc.url}/auth/me`, {
      method: 'OPTIONS',
      headers: { Origin: origin, 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'authorization' },
    });
    const res = await api(svc.url, 'GET', '/health', { headers: { Origin: origin } });
    if (allowed) {
      expect(pre.headers.get('access-control-allow-origin')).toBe(origin);
      expect(pre.headers.get('access-control-allow-headers')).toContain('Authorization');
      expect(res.headers.get('access-control-allow-origin')).toBe(origin);
    } else {
      expect(pre.headers.get('access-control-allow-origin')).toBeNull();
      expect(res.headers.get('access-control-allow-origin')).toBeNull();
    }
  });
});
