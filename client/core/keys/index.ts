/** End-to-end keys: the key manager, its service operations, local store and protectors. */
export { createKeyManager, REWRAP_REFUSED } from './keyManager';
export type { EnvelopeKeySource, KeyManager, KeyManagerDeps } from './keyManager';
export { createPageKeyManager } from './pageKeyManager';
export type { KeyRecord, KeysApi } from './keysApi';
export { chooseKeyProtector, hostCommandProtector, injectedStorageProtector } from './protector';
export type { HostInvoke, InjectedSecureStorage, KeyProtector } from './protector';
export { indexedDbKeyStore } from './keyStore';
export type { LocalKeyStore } from './keyStore';
