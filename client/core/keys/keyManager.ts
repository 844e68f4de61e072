import type { RewrapResult, SessionKeyManager } from '../session/keyManagerPort';
import { messageOf } from '../transport/apiError';
import {
  deriveSharedKey,
  exportPrivateKeyJwk,
  exportPublicKeyBase64,
  generateIdentityKeyPair,
  importPrivateKeyJwk,
  importPublicKeyBase64,
  unwrapPrivateKey,
  wrapPrivateKey,
} from './keyCrypto';
import type { KeyRecord, KeysApi } from './keysApi';
import { indexedDbKeyStore, type LocalKeyStore } from './keyStore';
import type { KeyProtector } from './protector';

export const REWRAP_REFUSED =
  'Не удалось открыть ключ шифрования на этом устройстве. Смените пароль с устройства, где уже доступна личная переписка.';
export const REWRAP_FAILED = 'Не удалось подготовить ключ шифрования для нового пароля';
export const LOAD_FAILED_LOG = 'Failed to load key with safeStorage:';
export const SAVE_FAILED_LOG = 'Failed to save key with safeStorage:';
/** Peers one batched key lookup asks for. */
export const KEY_LOOKUP_MAX = 500;

export interface KeyManagerDeps {
  api: KeysApi;
  /** null when the page runs outside any host: the key then lives in memory only. */
  protector: KeyProtector | null;
  store?: LocalKeyStore;
  /** Diagnostic line at error level; the web engine's console by default. */
  logError?: (text: string, error: unknown) => void;
}

/** What the envelope needs of the key manager. */
export interface EnvelopeKeySource {
  sharedKey(peerId: string): Promise<CryptoKey | null>;
  hasOwnKey(): Promise<boolean>;
  /** Asks for these peers' public keys together, ahead of their shared keys being needed one slice at a time. */
  lookUpPeers?(peerIds: readonly string[]): void;
}

export interface KeyManager extends SessionKeyManager, EnvelopeKeySource {
  /** Remembers the token; another user id forgets the key, both caches and the local load. */
  bind(token: string, userId: string): void;
  /** Binds, then starts the local load without waiting for it. */
  bindAndLoad(token: string, userId: string): void;
  /** Runs (or joins) the local load of the bound user. */
  load(): Promise<void>;
  publicKeyOf(peerId: string): Promise<CryptoKey | null>;
}

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : null;
}

function nonEmptyText(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

/** A legacy `self` entry may hold the key as a CryptoKey, a JSON Web Key object or its JSON text. */
async function importStoredPrivateKey(priv: unknown): Promise<CryptoKey | null> {
  if (typeof CryptoKey !== 'undefined' && priv instanceof CryptoKey) return priv.type === 'private' ? priv : null;
  const jwk = typeof priv === 'string' ? (JSON.parse(priv) as unknown) : priv;
  const fields = record(jwk);
  return fields ? importPrivateKeyJwk(fields as JsonWebKey) : null;
}

export function createKeyManager(deps: KeyManagerDeps): KeyManager {
  const { api, protector } = deps;
  const store = deps.store ?? indexedDbKeyStore();
  const logError = deps.logError ?? ((text: string, error: unknown) => console.error(text, error));

  let token = '';
  let boundUser: string | null = null;
  // Bumped whenever the bound user changes, so late results for the previous user are dropped.
  let generation = 0;
  let privateKey: CryptoKey | null = null;
  let localLoad: Promise<void> | null = null;
  const publicKeys = new Map<string, CryptoKey>();
  const publicKeyLookups = new Map<string, Promise<CryptoKey | null>>();
  // Key texts asked for ahead of use; each is imported only when its peer's shared key is first needed.
  const keyTextsAhead = new Map<string, Promise<string | null | undefined>>();
  const sharedKeys = new Map<string, CryptoKey>();

  async function readEntry(name: 'self' | 'self_encrypted'): Promise<Record<string, unknown> | null> {
    try {
      return record(await store.read(name));
    } catch {
      return null;
    }
  }

  async function loadProtected(uid: string): Promise<CryptoKey | null> {
    if (!protector) return null;
    try {
      if (!(await protector.isAvailable())) return null;
      const entry = await readEntry('self_encrypted');
      if (!entry || entry.uid !== uid || !nonEmptyText(entry.encryptedPriv)) return null;
      const text = await protector.decrypt(entry.encryptedPriv);
      return await importPrivateKeyJwk(JSON.parse(text) as JsonWebKey);
    } catch (error) {
      logError(LOAD_FAILED_LOG, error);
      return null;
    }
  }

  async function loadPlain(uid: string): Promise<CryptoKey | null> {
    const entry = await readEntry('self');
    if (!entry || entry.uid !== uid || entry.priv == null) return null;
    try {
      return await importStoredPrivateKey(entry.priv);
    } catch {
      return null;
    }
  }

  async function runLocalLoad(uid: string, gen: number): Promise<void> {
    if (privateKey) return;
    const key = (await loadProtected(uid)) ?? (await loadPlain(uid));
    // A key that a sign-in set-up assigned meanwhile is fresher than the stored one.
    if (key && gen === generation && !privateKey) privateKey = key;
  }

  async function saveLocally(key: CryptoKey, uid: string, gen: number): Promise<void> {
    if (!protector) return;
    try {
      if (!(await protector.isAvailable())) return;
      const jwk = await exportPrivateKeyJwk(key);
      const encryptedPriv = await protector.encrypt(JSON.stringify(jwk));
      // Another user signed in meanwhile: their entry must not be overwritten with this one.
      if (gen !== generation) return;
      await store.write('self_encrypted', { uid, encryptedPriv });
    } catch (error) {
      logError(SAVE_FAILED_LOG, error);
      return;
    }
    try {
      await store.remove('self');
    } catch {
      /* an unprotected leftover that cannot be removed now is removed after the next save */
    }
  }

  function bind(newToken: string, userId: string): void {
    token = newToken;
    if (userId === boundUser) return;
    boundUser = userId;
    generation += 1;
    privateKey = null;
    localLoad = null;
    publicKeys.clear();
    publicKeyLookups.clear();
    keyTextsAhead.clear();
    sharedKeys.clear();
  }

  function load(): Promise<void> {
    if (boundUser === null) return Promise.resolve();
    if (!localLoad) localLoad = runLocalLoad(boundUser, generation);
    return localLoad;
  }

  function bindAndLoad(newToken: string, userId: string): void {
    bind(newToken, userId);
    void load();
  }

  async function setUp(newToken: string, userId: string, password: string): Promise<void> {
    bindAndLoad(newToken, userId);
    const gen = generation;
    try {
      const own: KeyRecord = await api.keysMe(newToken);
      let key: CryptoKey;
      if (nonEmptyText(own.pubKey) && nonEmptyText(own.encPrivKey)) {
        key = await unwrapPrivateKey(own.encPrivKey, password);
      } else {
        const pair = await generateIdentityKeyPair();
        const pubKey = await exportPublicKeyBase64(pair.publicKey);
        const encPrivKey = await wrapPrivateKey(pair.privateKey, password);
        // Held only once published: a key the service refused would seal messages no peer can open.
        await api.keysInit(pubKey, encPrivKey, newToken);
        key = pair.privateKey;
      }
      if (gen !== generation) return;
      privateKey = key;
      // Shared keys derived from a key held before this set-up may no longer match it.
      sharedKeys.clear();
      await saveLocally(key, userId, gen);
    } catch {
      /* the sign-in goes on; whatever the local load found stays in use */
    }
  }

  async function rewrap(newPassword: string, callToken: string): Promise<RewrapResult> {
    await load();
    const key = privateKey;
    if (!key) {
      let own: KeyRecord;
      try {
        own = await api.keysMe(callToken);
      } catch (error) {
        // Without knowing whether a backup exists, changing the password could strand it under the old one.
        return { ok: false, message: messageOf(error, REWRAP_FAILED) };
      }
      if (nonEmptyText(own.pubKey) || nonEmptyText(own.encPrivKey)) return { ok: false, message: REWRAP_REFUSED };
      return { ok: true };
    }
    try {
      return { ok: true, encPrivKey: await wrapPrivateKey(key, newPassword) };
    } catch (error) {
      return { ok: false, message: messageOf(error, REWRAP_FAILED) };
    }
  }

  /**
   * None only when the service answered that the peer has published no key. A lookup that failed rejects:
   * the caller must not take an unreachable service for a peer without encryption.
   */
  async function lookUpPublicKey(peerId: string, gen: number): Promise<CryptoKey | null> {
    const ahead = keyTextsAhead.get(peerId);
    keyTextsAhead.delete(peerId);
    const pubKey = ahead ? await ahead : api.keysLookup ? await inNextBatch(peerId) : (await api.keysOf(peerId, token)).pubKey;
    if (!nonEmptyText(pubKey)) return null;
    const key = await importPublicKeyBase64(pubKey);
    if (gen === generation) publicKeys.set(peerId, key);
    return key;
  }

  // Peers asked for in the same turn of the event loop are looked up together (a conversation list opens many
  // previews at once); a lone peer is asked for on its own.
  let batch: Map<string, { resolve: (pubKey: string | null | undefined) => void; reject: (e: unknown) => void }> | null = null;

  function inNextBatch(peerId: string): Promise<string | null | undefined> {
    if (!batch) {
      batch = new Map();
      setTimeout(() => void sendBatch(), 0);
    }
    const waiting = batch;
    return new Promise((resolve, reject) => waiting.set(peerId, { resolve, reject }));
  }

  async function sendBatch(): Promise<void> {
    const waiting = batch!;
    batch = null;
    const ids = [...waiting.keys()];
    for (let i = 0; i < ids.length; i += KEY_LOOKUP_MAX) {
      const part = ids.slice(i, i + KEY_LOOKUP_MAX);
      try {
        if (part.length === 1) {
          waiting.get(part[0])!.resolve((await api.keysOf(part[0], token)).pubKey);
          continue;
        }
        const keys = (await api.keysLookup!(part, token)).keys ?? {};
        for (const id of part) {
          // A user missing from the answer was not looked up: that is a failure, not "no key".
          if (Object.prototype.hasOwnProperty.call(keys, id)) waiting.get(id)!.resolve(keys[id]);
          else waiting.get(id)!.reject(new Error('key lookup left the user out'));
        }
      } catch (error) {
        for (const id of part) waiting.get(id)!.reject(error);
      }
    }
  }

  function publicKeyOf(peerId: string): Promise<CryptoKey | null> {
    const cached = publicKeys.get(peerId);
    if (cached) return Promise.resolve(cached);
    let pending = publicKeyLookups.get(peerId);
    if (!pending) {
      const gen = generation;
      // Parallel callers share one lookup; a failed or empty one is forgotten so the next use asks again.
      pending = lookUpPublicKey(peerId, gen).finally(() => {
        if (publicKeyLookups.get(peerId) === pending) publicKeyLookups.delete(peerId);
      });
      publicKeyLookups.set(peerId, pending);
    }
    return pending;
  }

  function lookUpPeers(peerIds: readonly string[]): void {
    // Only a batched lookup is worth asking ahead: one request for the whole list.
    if (!api.keysLookup) return;
    for (const id of peerIds) {
      if (sharedKeys.has(id) || publicKeys.has(id) || publicKeyLookups.has(id) || keyTextsAhead.has(id)) continue;
      const pending = inNextBatch(id);
      // A failed lookup surfaces when the key is used, which then asks again.
      pending.catch(() => undefined);
      keyTextsAhead.set(id, pending);
    }
  }

  async function sharedKey(peerId: string): Promise<CryptoKey | null> {
    const cached = sharedKeys.get(peerId);
    if (cached) return cached;
    await load();
    const own = privateKey;
    if (!own) return null;
    const gen = generation;
    const peer = await publicKeyOf(peerId);
    if (!peer) return null;
    const key = await deriveSharedKey(own, peer);
    if (gen === generation && privateKey === own) sharedKeys.set(peerId, key);
    return key;
  }

  async function hasOwnKey(): Promise<boolean> {
    await load();
    return privateKey !== null;
  }

  return { bind, bindAndLoad, load, setUp, rewrap, publicKeyOf, sharedKey, hasOwnKey, lookUpPeers };
}
