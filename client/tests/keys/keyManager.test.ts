import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { base64ToBytes } from '../../core/keys/base64';
import {
  exportPrivateKeyJwk,
  generateIdentityKeyPair,
  importPublicKeyBase64,
  unwrapPrivateKey,
} from '../../core/keys/keyCrypto';
import type { KeyProtector } from '../../core/keys/protector';
import { createEnvelope } from '../../core/envelope/envelope';
import { LOCKED_PLACEHOLDER } from '../../core/envelope/texts';
import { makeDevice, seedEntry } from './device';
import { keysBackend } from './backend';
import { recordingApi, type KeysBackend } from './recordingApi';

const PASSWORD = 'correct horse — пароль';
const REWRAP_REFUSED =
  'Не удалось открыть ключ шифрования на этом устройстве. Смените пароль с устройства, где уже доступна личная переписка.';
const LOAD_FAILED_LOG = 'Failed to load key with safeStorage:';
const SAVE_FAILED_LOG = 'Failed to save key with safeStorage:';

// Each sign-in runs PBKDF2 with 200000 iterations on a machine shared with other work.
vi.setConfig({ testTimeout: 30_000 });

let backend: KeysBackend;
let api: ReturnType<typeof recordingApi>;

beforeAll(async () => {
  backend = await keysBackend();
  return () => backend.stop();
}, 120_000);

beforeEach(() => {
  api = recordingApi(backend.api);
});

const ops = () => api.calls.map((c) => c.op);

async function publicXY(key: CryptoKey) {
  const jwk = await exportPrivateKeyJwk(key);
  return { x: jwk.x, y: jwk.y };
}

/** A user with a published key on a device of their own, to talk to. */
async function peerWithKey() {
  const peer = await backend.register('peer');
  const device = makeDevice(api);
  await device.manager.setUp(peer.token, peer.userId, 'peer password');
  return { ...peer, device };
}

describe('sign-in set-up', () => {
  it('first sign-in publishes an SPKI key and a password-wrapped blob and keeps the key only in protected form', async () => {
    const alice = await backend.register('alice');
    const device = makeDevice(api);
    await seedEntry(device.idb, 'self', { uid: alice.userId, priv: { kty: 'EC' } });

    await device.manager.setUp(alice.token, alice.userId, PASSWORD);

    expect(ops()).toEqual(['keysMe', 'keysInit']);
    const [pubKey, encPrivKey, token] = api.calls[1].args as string[];
    expect(token).toBe(alice.token);
    const spki = base64ToBytes(pubKey);
    expect(spki.length).toBe(91); // SEQUENCE { id-ecPublicKey P-256, BIT STRING 04‖x‖y }
    expect([...spki.slice(0, 2)]).toEqual([0x30, 0x59]);
    const blob = base64ToBytes(encPrivKey);
    const unwrapped = await unwrapPrivateKey(encPrivKey, PASSWORD);
    const pkcs8 = new Uint8Array(await crypto.subtle.exportKey('pkcs8', unwrapped));
    expect(blob.length).toBe(28 + pkcs8.length + 16);
    const published = await crypto.subtle.exportKey('jwk', await importPublicKeyBase64(pubKey));
    expect(await publicXY(unwrapped)).toEqual({ x: published.x, y: published.y });

    const entry = (await device.store.read('self_encrypted')) as { uid: string; encryptedPriv: string };
    expect(entry.uid).toBe(alice.userId);
    const jwk = JSON.parse(String(await device.host.invoke('secure_decrypt', { ciphertext: entry.encryptedPriv })));
    expect(jwk).toMatchObject({ kty: 'EC', crv: 'P-256', x: published.x, y: published.y });
    expect(entry.encryptedPriv).not.toContain(jwk.d);
    expect(await device.store.read('self')).toBeUndefined();
    expect(device.logs).toEqual([]);
  });

  it('a second device with the right password unwraps the same key and publishes nothing', async () => {
    const alice = await backend.register('alice');
    const peer = await peerWithKey();
    const first = makeDevice(api);
    await first.manager.setUp(alice.token, alice.userId, PASSWORD);
    const published = await api.keysMe(alice.token);

    const second = makeDevice(api);
    api.calls.length = 0;
    await second.manager.setUp(alice.token, alice.userId, PASSWORD);

    expect(ops()).toEqual(['keysMe']);
    expect(await api.keysMe(alice.token)).toEqual(published);
    const sealed = await createEnvelope(first.manager).seal(peer.userId, 'с первого устройства');
    expect(sealed).toMatchObject({ ok: true, encrypted: true });
    const content = sealed.ok ? sealed.content : '';
    expect(await createEnvelope(second.manager).openPreview(peer.userId, content)).toBe('с первого устройства');
    // The peer opens it too, with the same shared key.
    expect(await createEnvelope(peer.device.manager).openPreview(alice.userId, content)).toBe('с первого устройства');
  });

  it('user B signing in on A’s device replaces A’s entries, and A gets the key back from the backup', async () => {
    const alice = await backend.register('alice');
    const bob = await backend.register('bob');
    const peer = await peerWithKey();
    const device = makeDevice(api);
    await device.manager.setUp(alice.token, alice.userId, PASSWORD);
    const sealedByAlice = await createEnvelope(device.manager).seal(peer.userId, 'до смены пользователя');

    await device.manager.setUp(bob.token, bob.userId, 'bob password');
    expect(((await device.store.read('self_encrypted')) as { uid: string }).uid).toBe(bob.userId);
    expect(await createEnvelope(device.manager).openPreview(peer.userId, sealedByAlice.ok ? sealedByAlice.content : ''))
      .toBe('🔒 Не удалось расшифровать');

    // A page reload with A bound again finds no key of A's on the device.
    const reloaded = device.restart();
    reloaded.bind(alice.token, alice.userId);
    expect(await reloaded.hasOwnKey()).toBe(false);

    api.calls.length = 0;
    await reloaded.setUp(alice.token, alice.userId, PASSWORD);
    expect(ops()).toEqual(['keysMe']);
    expect(((await device.store.read('self_encrypted')) as { uid: string }).uid).toBe(alice.userId);
    expect(await createEnvelope(reloaded).openPreview(peer.userId, sealedByAlice.ok ? sealedByAlice.content : ''))
      .toBe('до смены пользователя');
  });

  it('a wrong password leaves a fresh device without a key, silently, and keeps a key the device already had', async () => {
    const alice = await backend.register('alice');
    const first = makeDevice(api);
    await first.manager.setUp(alice.token, alice.userId, PASSWORD);

    const fresh = makeDevice(api);
    await expect(fresh.manager.setUp(alice.token, alice.userId, 'wrong')).resolves.toBeUndefined();
    expect(await fresh.manager.hasOwnKey()).toBe(false);
    expect(await fresh.store.read('self_encrypted')).toBeUndefined();
    expect(fresh.logs).toEqual([]);
    expect(ops().filter((op) => op === 'keysInit')).toHaveLength(1);

    const reloaded = first.restart();
    await reloaded.setUp(alice.token, alice.userId, 'wrong');
    expect(await reloaded.hasOwnKey()).toBe(true);
  });

  it('a key the service did not accept is not used, and the next sign-in publishes one', async () => {
    const alice = await backend.register('alice');
    const device = makeDevice(api);
    api.failNext('keysInit');
    await device.manager.setUp(alice.token, alice.userId, PASSWORD);
    expect(await device.manager.hasOwnKey()).toBe(false);
    expect(await device.store.read('self_encrypted')).toBeUndefined();

    await device.manager.setUp(alice.token, alice.userId, PASSWORD);
    expect(await device.manager.hasOwnKey()).toBe(true);
    expect((await api.keysMe(alice.token)).pubKey).toBeTruthy();
  });

  it('an unreachable service ends the set-up silently with whatever the local load found', async () => {
    const alice = await backend.register('alice');
    const device = makeDevice(api);
    await device.manager.setUp(alice.token, alice.userId, PASSWORD);
    const reloaded = device.restart();
    api.failNext('keysMe');
    await expect(reloaded.setUp(alice.token, alice.userId, PASSWORD)).resolves.toBeUndefined();
    expect(await reloaded.hasOwnKey()).toBe(true);
  });
  it('a set-up of A still saving when B signs in does not overwrite B’s entry', async () => {
    const alice = await backend.register('alice');
    const bob = await backend.register('bob');
    const host = makeDevice(api).host;
    let release!: () => void;
    let aliceSaving!: () => void;
    const saving = new Promise<void>((r) => (aliceSaving = r));
    const gate = new Promise<void>((r) => (release = r));
    let first = true;
    const slowOnce: KeyProtector = {
      isAvailable: async () => true,
      decrypt: async (ciphertext) => String(await host.invoke('secure_decrypt', { ciphertext })),
      async encrypt(plaintext) {
        if (first) {
          first = false;
          aliceSaving();
          await gate;
        }
        return String(await host.invoke('secure_encrypt', { plaintext }));
      },
    };
    const device = makeDevice(api, { protector: slowOnce });
    const aliceSetUp = device.manager.setUp(alice.token, alice.userId, PASSWORD);
    await saving;
    await device.manager.setUp(bob.token, bob.userId, 'bob password');
    release();
    await aliceSetUp;

    expect(((await device.store.read('self_encrypted')) as { uid: string }).uid).toBe(bob.userId);
    const reloaded = device.restart();
    reloaded.bind(bob.token, bob.userId);
    expect(await reloaded.hasOwnKey()).toBe(true);
  });
});

describe('local key on the device', () => {
  it('survives a reload through the protector without asking the service', async () => {
    const alice = await backend.register('alice');
    const device = makeDevice(api);
    await device.manager.setUp(alice.token, alice.userId, PASSWORD);

    api.calls.length = 0;
    const reloaded = device.restart();
    reloaded.bindAndLoad(alice.token, alice.userId);
    expect(await reloaded.hasOwnKey()).toBe(true);
    expect(ops()).toEqual([]);
    const peer = await peerWithKey();
    const sealed = await createEnvelope(reloaded).seal(peer.userId, 'после перезапуска');
    expect(await createEnvelope(peer.device.manager).openPreview(alice.userId, sealed.ok ? sealed.content : ''))
      .toBe('после перезапуска');
  });

  it('a protector failing on load is logged and leaves no key; a stored key of another user is ignored quietly', async () => {
    const alice = await backend.register('alice');
    const bob = await backend.register('bob');
    const device = makeDevice(api);
    await device.manager.setUp(alice.token, alice.userId, PASSWORD);

    const asBob = device.restart();
    asBob.bind(bob.token, bob.userId);
    expect(await asBob.hasOwnKey()).toBe(false);
    expect(device.logs).toEqual([]);

    device.host.state.failing = true;
    const reloaded = device.restart();
    reloaded.bind(alice.token, alice.userId);
    expect(await reloaded.hasOwnKey()).toBe(false);
    expect(device.logs.map((l) => l.text)).toEqual([LOAD_FAILED_LOG]);
    expect(String(device.logs[0].error)).toContain('DPAPI decrypt');
    expect(await createEnvelope(reloaded).status('anyone')).toBe('unavailable');
  });

  it('a protector failing on save is logged; the key works for this run and is not written anywhere', async () => {
    const alice = await backend.register('alice');
    const device = makeDevice(api);
    device.host.state.failing = true;
    await device.manager.setUp(alice.token, alice.userId, PASSWORD);

    expect(device.logs.map((l) => l.text)).toEqual([SAVE_FAILED_LOG]);
    expect(await device.manager.hasOwnKey()).toBe(true);
    expect(await device.store.read('self_encrypted')).toBeUndefined();
    expect(await device.store.read('self')).toBeUndefined();
  });

  it.each([
    ['without any host', { withoutHost: true }],
    [
      'with a protector that says it is unavailable',
      { protector: { isAvailable: async () => false, encrypt: async () => 'x', decrypt: async () => 'x' } },
    ],
  ])('%s the key stays in memory only', async (_case, options) => {
    const alice = await backend.register('alice');
    const device = makeDevice(api, options);
    await device.manager.setUp(alice.token, alice.userId, PASSWORD);
    expect(await device.manager.hasOwnKey()).toBe(true);
    expect(await device.store.read('self_encrypted')).toBeUndefined();
    expect(await device.store.read('self')).toBeUndefined();

    expect(device.logs).toEqual([]);
    const reloaded = device.restart();
    reloaded.bind(alice.token, alice.userId);
    expect(await reloaded.hasOwnKey()).toBe(false);
  });

  it('reads an unprotected key an older client left, and removes it after the next protected save', async () => {
    const alice = await backend.register('alice');
    const pair = await generateIdentityKeyPair();
    // Saved by another edition with only the usage it needs.
    const jwk = { ...(await exportPrivateKeyJwk(pair.privateKey)), key_ops: ['deriveBits'] };
    const peer = await peerWithKey();
    const device = makeDevice(api);
    await seedEntry(device.idb, 'self', { uid: alice.userId, priv: jwk });

    device.manager.bind(alice.token, alice.userId);
    expect(await createEnvelope(device.manager).status(peer.userId)).toBe('active');
    expect(await device.store.read('self')).toBeDefined();

    await device.manager.setUp(alice.token, alice.userId, PASSWORD);
    expect(await device.store.read('self')).toBeUndefined();
  });

  it('runs the local load once per bound user, and binding another user forgets the key', async () => {
    const alice = await backend.register('alice');
    const bob = await backend.register('bob');
    const device = makeDevice(api);
    await device.manager.setUp(alice.token, alice.userId, PASSWORD);
    const reloaded = device.restart();
    device.host.state.commands.length = 0;

    reloaded.bindAndLoad(alice.token, alice.userId);
    await Promise.all([reloaded.load(), reloaded.hasOwnKey(), reloaded.load()]);
    expect(device.host.state.commands.filter((c) => c === 'secure_decrypt')).toHaveLength(1);
    reloaded.bind('new-token', alice.userId);
    expect(await reloaded.hasOwnKey()).toBe(true);

    reloaded.bind(bob.token, bob.userId);
    expect(await reloaded.hasOwnKey()).toBe(false);
  });
});

describe('re-wrap for a new password', () => {
  it('wraps the device key under the new password only', async () => {
    const alice = await backend.register('alice');
    const device = makeDevice(api);
    await device.manager.setUp(alice.token, alice.userId, PASSWORD);
    const original = (await api.keysMe(alice.token)).encPrivKey!;

    const result = await device.manager.rewrap('новый пароль', alice.token);
    expect(result.ok).toBe(true);
    const blob = result.ok ? result.encPrivKey! : '';
    const reopened = await unwrapPrivateKey(blob, 'новый пароль');
    const old = await unwrapPrivateKey(original, PASSWORD);
    expect((await exportPrivateKeyJwk(reopened)).d).toBe((await exportPrivateKeyJwk(old)).d);
    await expect(unwrapPrivateKey(blob, PASSWORD)).rejects.toThrow();
  });

  it.each([
    ['the service holds a backup', true, { ok: false, message: REWRAP_REFUSED }],
    ['the account never had a key', false, { ok: true }],
  ])('without the key on this device, when %s', async (_case, hasBackup, expected) => {
    const alice = await backend.register('alice');
    if (hasBackup) await makeDevice(api).manager.setUp(alice.token, alice.userId, PASSWORD);
    const device = makeDevice(api);
    device.manager.bind(alice.token, alice.userId);
    api.calls.length = 0;

    expect(await device.manager.rewrap('новый пароль', alice.token)).toEqual(expected);
    expect(ops()).toEqual(['keysMe']);
  });

  it('refuses with the service’s message when it cannot tell whether a backup exists', async () => {
    const alice = await backend.register('alice');
    const device = makeDevice(api);
    device.manager.bind(alice.token, alice.userId);
    api.failNext('keysMe');
    expect(await device.manager.rewrap('новый пароль', alice.token)).toEqual({
      ok: false,
      message: 'Не удалось связаться с сервером',
    });
  });
});

describe('peer keys', () => {
  it('asks again after a failed or empty lookup and never after a successful one', async () => {
    const alice = await backend.register('alice');
    const peer = await backend.register('peer');
    const device = makeDevice(api);
    await device.manager.setUp(alice.token, alice.userId, PASSWORD);
    const envelope = createEnvelope(device.manager);
    const lookups = () => api.calls.filter((c) => c.op === 'keysOf').length;
    api.calls.length = 0;

    api.failNext('keysOf');
    expect(await envelope.status(peer.userId)).toBe('peer-not-ready');
    expect(await envelope.status(peer.userId)).toBe('peer-not-ready'); // answered, but no key published yet
    expect(lookups()).toBe(2);
    // Only the service's answer means "no key": a lookup that failed leaves the choice to the user.
    api.failNext('keysOf');
    expect(await envelope.seal(peer.userId, 'не молча')).toEqual({
      ok: false,
      message: 'Не удалось зашифровать сообщение сквозным шифрованием. Отправить без E2EE?',
    });
    expect(lookups()).toBe(3);
    expect(await envelope.seal(peer.userId, 'пока открытым текстом')).toEqual({
      ok: true,
      encrypted: false,
      content: 'пока открытым текстом',
    });

    await makeDevice(api).manager.setUp(peer.token, peer.userId, 'peer password');
    api.calls.length = 0;
    const [a, b] = await Promise.all([device.manager.publicKeyOf(peer.userId), device.manager.publicKeyOf(peer.userId)]);
    expect(a).toBe(b);
    expect(await envelope.status(peer.userId)).toBe('active');
    await envelope.seal(peer.userId, 'теперь зашифровано');
    expect(lookups()).toBe(1);
  });
});

describe('many peers at once', () => {
  it('previews of several peers need one key request; a peer without a key reads as plain, a failed request asks', async () => {
    const me = await backend.register('lister');
    const device = makeDevice(api);
    await device.manager.setUp(me.token, me.userId, PASSWORD);
    const peers = await Promise.all([1, 2, 3].map(() => peerWithKey()));
    const sealed = await Promise.all(
      peers.map(async (p, i) => {
        const s = await createEnvelope(p.device.manager).seal(me.userId, `письмо ${i}`);
        if (!s.ok || !s.encrypted) throw new Error('not sealed');
        return s.content;
      }),
    );
    const keyless = await backend.register('keyless');
    const envelope = createEnvelope(device.manager);
    api.calls.length = 0;

    const opened = await Promise.all([...peers.map((p, i) => envelope.openPreview(p.userId, sealed[i])), envelope.status(keyless.userId)]);
    expect(opened).toEqual(['письмо 0', 'письмо 1', 'письмо 2', 'peer-not-ready']);
    expect(ops()).toEqual(['keysLookup']);
    expect((api.calls[0].args[0] as string[]).sort()).toEqual([...peers.map((p) => p.userId), keyless.userId].sort());

    // A failed batch is no "no key" for anyone in it: sealing for them asks the user.
    const others = await Promise.all([1, 2].map(() => peerWithKey()));
    api.calls.length = 0;
    api.failNext('keysLookup');
    const seals = await Promise.all(others.map((p) => envelope.seal(p.userId, 'не молча')));
    expect(ops()).toEqual(['keysLookup']);
    expect(seals.map((r) => r.ok)).toEqual([false, false]);
  });

  it('peers expected together are looked up in one request even when their texts are opened one by one later', async () => {
    const me = await backend.register('slicer');
    const device = makeDevice(api);
    await device.manager.setUp(me.token, me.userId, PASSWORD);
    const peers = await Promise.all([1, 2, 3].map(() => peerWithKey()));
    const sealed = await Promise.all(
      peers.map(async (p, i) => {
        const s = await createEnvelope(p.device.manager).seal(me.userId, `часть ${i}`);
        if (!s.ok || !s.encrypted) throw new Error('not sealed');
        return s.content;
      }),
    );
    const envelope = createEnvelope(device.manager);
    api.calls.length = 0;

    // A lookup that failed ahead is forgotten once used: the next opening asks again.
    api.failNext('keysLookup');
    envelope.expectPeers(peers.map((p) => p.userId));
    const openAll = async () => {
      const opened: string[] = [];
      for (const [i, p] of peers.entries()) opened.push(await envelope.openPreview(p.userId, sealed[i]));
      return opened;
    };
    expect(await openAll()).toEqual(Array(3).fill(LOCKED_PLACEHOLDER));
    expect(ops()).toEqual(['keysLookup']);
    expect(await openAll()).toEqual(['часть 0', 'часть 1', 'часть 2']);
    expect(ops()).toEqual(['keysLookup', 'keysOf', 'keysOf', 'keysOf']);

    const fresh = await Promise.all([1, 2].map(() => peerWithKey()));
    const more = await Promise.all(
      fresh.map(async (p) => {
        const s = await createEnvelope(p.device.manager).seal(me.userId, 'позже');
        return s.ok ? s.content : '';
      }),
    );
    api.calls.length = 0;
    envelope.expectPeers([...fresh.map((p) => p.userId), peers[0].userId]);
    for (const [i, p] of fresh.entries()) expect(await envelope.openPreview(p.userId, more[i])).toBe('позже');
    // One request for both, and none for a peer whose key is already held.
    expect(ops()).toEqual(['keysLookup']);
    expect((api.calls[0].args[0] as string[]).sort()).toEqual(fresh.map((p) => p.userId).sort());
  });
});

describe('protector choice', () => {
  it('prefers an injected secure-storage object, then the host commands, else none', async () => {
    const { chooseKeyProtector } = await import('../../core/keys/protector');
    const used: string[] = [];
    const invoke = async (command: string) => {
      used.push(`host:${command}`);
      return true;
    };
    const secureStorage = {
      isAvailable: () => (used.push('storage:isAvailable'), true),
      encrypt: (t: string) => t,
      decrypt: (t: string) => t,
    };
    const cases: [Parameters<typeof chooseKeyProtector>[0], string | null][] = [
      [{ isHost: true, invoke, secureStorage }, 'storage:isAvailable'],
      [{ isHost: true, invoke }, 'host:secure_is_available'],
      [{ isHost: false, invoke }, null],
      [{ isHost: false, secureStorage: { encrypt: () => '' } }, null],
    ];
    for (const [choice, expected] of cases) {
      used.length = 0;
      const protector: KeyProtector | null = chooseKeyProtector(choice);
      if (expected === null) {
        expect(protector).toBeNull();
      } else {
        expect(await protector!.isAvailable()).toBe(true);
        expect(used).toEqual([expected]);
      }
    }
  });
});
