import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { indexedDbKeyStore } from '../../core/keys/keyStore';
import { createPageKeyManager } from '../../core/keys/pageKeyManager';
import { keysBackend } from './backend';
import { hostCommandsStandIn } from './hostProtectorStandIn';
import type { KeysBackend } from './recordingApi';

vi.setConfig({ testTimeout: 30_000 });

type PageGlobals = { isQuillon?: unknown; __QUILLON__?: unknown; secureStorage?: unknown; indexedDB?: IDBFactory };
const page = globalThis as unknown as PageGlobals;

let backend: KeysBackend;
beforeAll(async () => {
  backend = await keysBackend();
  return () => backend.stop();
}, 120_000);

afterEach(() => {
  delete page.isQuillon;
  delete page.__QUILLON__;
  delete page.secureStorage;
  delete page.indexedDB;
});

/** Signs a new user in with the page's own key manager and says who protected the stored key. */
async function signInOnPage() {
  page.indexedDB = new IDBFactory();
  const user = await backend.register('page');
  const manager = createPageKeyManager(backend.api);
  await manager.setUp(user.token, user.userId, 'page password');
  expect(await manager.hasOwnKey()).toBe(true);
  return (await indexedDbKeyStore().read('self_encrypted')) as { uid: string; encryptedPriv: string } | undefined;
}

describe('the page key manager', () => {
  it('protects the key through the host bridge when the host marker holds', async () => {
    const host = hostCommandsStandIn();
    page.isQuillon = true;
    page.__QUILLON__ = { invoke: host.invoke, Channel: class {} };
    const entry = await signInOnPage();
    expect(host.state.commands).toContain('secure_encrypt');
    const jwk = JSON.parse(String(await host.invoke('secure_decrypt', { ciphertext: entry!.encryptedPriv })));
    expect(jwk.kty).toBe('EC');
  });

  it('prefers a secure-storage object the host injected', async () => {
    const host = hostCommandsStandIn();
    page.isQuillon = true;
    page.__QUILLON__ = { invoke: host.invoke, Channel: class {} };
    const other = hostCommandsStandIn();
    page.secureStorage = {
      isAvailable: () => true,
      encrypt: (plaintext: string) => other.invoke('secure_encrypt', { plaintext }),
      decrypt: (ciphertext: string) => other.invoke('secure_decrypt', { ciphertext }),
    };
    const entry = await signInOnPage();
    expect(host.state.commands).toEqual([]);
    expect(other.state.commands).toContain('secure_encrypt');
    expect(entry?.encryptedPriv).toBeTruthy();
  });

  it('stores nothing in a plain browser page', async () => {
    expect(await signInOnPage()).toBeUndefined();
  });
});
