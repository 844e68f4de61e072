import { IDBFactory } from 'fake-indexeddb';
import { createKeyManager, type KeyManager } from '../../core/keys/keyManager';
import type { KeysApi } from '../../core/keys/keysApi';
import { indexedDbKeyStore, type LocalKeyStore } from '../../core/keys/keyStore';
import { hostCommandProtector, type KeyProtector } from '../../core/keys/protector';
import { hostCommandsStandIn } from './hostProtectorStandIn';

export interface Device {
  /** The running client's key manager; `restart()` replaces it as a reload of the page would. */
  manager: KeyManager;
  store: LocalKeyStore;
  /** The device's raw IndexedDB, for entries this client never writes itself. */
  idb: IDBFactory;
  host: ReturnType<typeof hostCommandsStandIn>;
  /** Diagnostic lines the key manager wrote. */
  logs: { text: string; error: unknown }[];
  restart(): KeyManager;
}

/** One device: its own IndexedDB and, unless `withoutHost`, a desktop host guarding the key. */
export function makeDevice(api: KeysApi, options: { withoutHost?: boolean; protector?: KeyProtector } = {}): Device {
  const idb = new IDBFactory();
  const store = indexedDbKeyStore(() => idb);
  const host = hostCommandsStandIn();
  const logs: Device['logs'] = [];
  const protector = options.withoutHost ? null : (options.protector ?? hostCommandProtector(host.invoke));
  const build = () =>
    createKeyManager({ api, protector, store, logError: (text, error) => logs.push({ text, error }) });
  const device: Device = {
    manager: build(),
    store,
    idb,
    host,
    logs,
    restart() {
      device.manager = build();
      return device.manager;
    },
  };
  return device;
}

/** Writes an entry straight into the device's key database, as an older client would have left it. */
export async function seedEntry(idb: IDBFactory, name: string, value: unknown): Promise<void> {
  const db = await new Promise<IDBDatabase>((resolve, reject) => {
    const open = idb.open('solmarek-e2ee', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('keys');
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  await new Promise<void>((resolve, reject) => {
    const tx = db.transaction('keys', 'readwrite');
    tx.objectStore('keys').put(value, name);
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
  });
  db.close();
}
