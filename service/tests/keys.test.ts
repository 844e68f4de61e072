import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { api, register, startService, type Account, type Running } from './helpers.js';

let svc: Running;
let alice: Account;
let bob: Account;
beforeAll(async () => {
  svc = await startService();
  alice = await register(svc.url, 'alice');
  bob = await register(svc.url, 'bob');
});
afterAll(async () => {
  await svc.stop();
});

describe('end-to-end key records', () => {
  it('starts empty, takes the first key pair, refuses to replace it and shows only the public half to others', async () => {
    expect((await api(svc.url, 'GET', '/keys/me', { token: alice.token })).body).toEqual({});
    expect((await api(svc.url, 'GET', `/keys/${alice.user.id}`, { token: bob.token })).body).toEqual({});

    const init = await api(svc.url, 'POST', '/keys/init', { token: alice.token, body: { pubKey: 'UFVCMQ==', encPrivKey: 'QkxPQjE=' } });
    expect(init.status).toBe(200);
    const second = await api(svc.url, 'POST', '/keys/init', { token: alice.token, body: { pubKey: 'UFVCMg==', encPrivKey: 'QkxPQjI=' } });
    expect(second.status).toBe(409);
    expect(second.body.error).toBe('Ключ шифрования уже создан');

    expect((await api(svc.url, 'GET', '/keys/me', { token: alice.token })).body).toEqual({ pubKey: 'UFVCMQ==', encPrivKey: 'QkxPQjE=' });
    expect((await api(svc.url, 'GET', `/keys/${alice.user.id}`, { token: bob.token })).body).toEqual({ pubKey: 'UFVCMQ==' });
    expect((await api(svc.url, 'GET', '/keys/no-such-user', { token: bob.token })).status).toBe(404);
    expect((await api(svc.url, 'GET', `/keys/${alice.user.id}`)).status).toBe(401);
  });

  it('looks up many public keys at once: null for a user without a key, unknown ids left out', async () => {
    const carol = await register(svc.url, 'carol-lookup');
    await api(svc.url, 'POST', '/keys/init', { token: carol.token, body: { pubKey: 'Q0FST0w=', encPrivKey: 'QkxPQg==' } });
    const dave = await register(svc.url, 'dave-lookup');
    const res = await api(svc.url, 'POST', '/keys/lookup', { token: bob.token, body: { userIds: [carol.user.id, dave.user.id, 'no-such-user', carol.user.id] } });
    expect(res.status).toBe(200);
    expect(res.body).toEqual({ keys: { [carol.user.id]: 'Q0FST0w=', [dave.user.id]: null } });

    for (const userIds of [undefined, 'x', [1], [''], Array(501).fill('x')]) {
      const bad = await api(svc.url, 'POST', '/keys/lookup', { token: bob.token, body: { userIds } });
      expect([userIds === undefined ? 'missing' : typeof userIds, bad.status, bad.body.error]).toEqual([
        userIds === undefined ? 'missing' : typeof userIds,
        400,
        'Некорректный список пользователей',
      ]);
    }
    expect((await api(svc.url, 'POST', '/keys/lookup', { body: { userIds: [carol.user.id] } })).status).toBe(401);
  });

  it('re-wraps only an existing key, and only with the current password', async () => {
    const rewrap = (who: Account, body: Record<string, unknown>) => api(svc.url, 'POST', '/keys/rewrap', { token: who.token, body });
    const backup = async () => (await api(svc.url, 'GET', '/keys/me', { token: alice.token })).body.encPrivKey;
    const before = await backup();
    // A stolen token must not be able to replace the backup and so strand the history on new devices.
    for (const [body, error] of [
      [{ encPrivKey: 'U1RPTEVO' }, 'Укажите текущий пароль'],
      [{ encPrivKey: 'U1RPTEVO', currentPassword: 'guessed-pass' }, 'Неверный текущий пароль'],
      [{ encPrivKey: 'U1RPTEVO', currentPassword: 42 }, 'Укажите текущий пароль'],
    ] as const) {
      const res = await rewrap(alice, body);
      expect(res.status).toBe(400);
      expect(res.body.error).toBe(error);
    }
    expect(await backup()).toBe(before);

    expect((await rewrap(bob, { encPrivKey: 'QUFB', currentPassword: 'secret-pass' })).body.error).toBe('Ключ шифрования ещё не создан');
    expect((await rewrap(alice, { encPrivKey: 'TkVXQkxPQg==', currentPassword: 'secret-pass' })).status).toBe(200);
    expect(await backup()).toBe('TkVXQkxPQg==');
  });

  it.each([
    ['missing blob', { pubKey: 'QUFB' }],
    ['not Base64', { pubKey: 'QUFB', encPrivKey: '<script>' }],
    ['wrong type', { pubKey: 123, encPrivKey: 'QUFB' }],
    ['too long', { pubKey: 'QUFB', encPrivKey: 'A'.repeat(9000) }],
  ])('refuses an init with %s and stores nothing', async (_n, body) => {
    const res = await api(svc.url, 'POST', '/keys/init', { token: bob.token, body });
    expect(res.status).toBe(400);
    expect(res.body.error).toBe('Некорректный ключ шифрования');
    expect((await api(svc.url, 'GET', '/keys/me', { token: bob.token })).body).toEqual({});
  });

  it('refuses a malformed blob in a password change and keeps the password', async () => {
    const res = await api(svc.url, 'POST', '/auth/change-password', {
      token: bob.token,
      body: { currentPassword: 'secret-pass', newPassword: 'other-pass', encPrivKey: 'not base64!' },
    });
    expect(res.status).toBe(400);
    expect((await api(svc.url, 'POST', '/auth/login', { body: { username: 'bob', password: 'secret-pass' } })).status).toBe(200);
  });
});
