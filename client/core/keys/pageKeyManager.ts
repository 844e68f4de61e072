import { invoke as hostInvoke, isHost } from '../host/bridge';
import { createKeyManager, type KeyManager } from './keyManager';
import type { KeysApi } from './keysApi';
import { chooseKeyProtector, type HostInvoke } from './protector';

/**
 * The key manager of this page: keys kept in the page's IndexedDB, protected by the host's commands
 * when the host marker holds, or by a secure-storage object the host injected, else held in memory only.
 */
export function createPageKeyManager(api: KeysApi, invoke: HostInvoke = hostInvoke): KeyManager {
  const injected = (globalThis as typeof globalThis & { secureStorage?: unknown }).secureStorage;
  const protector = chooseKeyProtector({ isHost: isHost(), invoke, secureStorage: injected });
  return createKeyManager({ api, protector });
}
