/** The device's key entries, kept in the web engine's indexed object store. */

export const KEY_DATABASE = 'solmarek-e2ee';
export const KEY_DATABASE_VERSION = 1;
export const KEY_OBJECT_STORE = 'keys';

export type KeyEntryName = 'self_encrypted' | 'self';

/** `self_encrypted`: the protector's output for the private key's JSON Web Key text. */
export interface ProtectedKeyEntry {
  uid: string;
  encryptedPriv: string;
}

/** `self`: an unprotected private key; only ever read (and removed), never written by this client. */
export interface PlainKeyEntry {
  uid: string;
  priv: unknown;
}

export interface LocalKeyStore {
  read(name: KeyEntryName): Promise<unknown>;
  write(name: 'self_encrypted', value: ProtectedKeyEntry): Promise<void>;
  remove(name: KeyEntryName): Promise<void>;
}

function settle<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('IndexedDB request failed'));
  });
}

function finished(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error('IndexedDB transaction failed'));
    tx.onabort = () => reject(tx.error ?? new Error('IndexedDB transaction aborted'));
  });
}

function openDatabase(factory: IDBFactory): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = factory.open(KEY_DATABASE, KEY_DATABASE_VERSION);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(KEY_OBJECT_STORE)) {
        request.result.createObjectStore(KEY_OBJECT_STORE);
      }
    };
    request.onsuccess = () => {
      const db = request.result;
      // Let a later version of the page upgrade the database instead of being blocked by this connection.
      db.onversionchange = () => db.close();
      resolve(db);
    };
    request.onerror = () => reject(request.error ?? new Error('cannot open the key database'));
    request.onblocked = () => reject(new Error('the key database is blocked by another connection'));
  });
}

/** The store over `factory` (the page's `indexedDB` by default); the connection is opened on first use. */
export function indexedDbKeyStore(factory: () => IDBFactory | undefined = () => globalThis.indexedDB): LocalKeyStore {
  let connection: Promise<IDBDatabase> | null = null;

  const database = (): Promise<IDBDatabase> => {
    if (!connection) {
      const idb = factory();
      if (!idb) return Promise.reject(new Error('IndexedDB is not available'));
      connection = openDatabase(idb);
      connection.then(
        (db) => db.addEventListener('close', () => (connection = null)),
        () => (connection = null),
      );
    }
    return connection;
  };

  return {
    async read(name) {
      const db = await database();
      const tx = db.transaction(KEY_OBJECT_STORE, 'readonly');
      return settle(tx.objectStore(KEY_OBJECT_STORE).get(name));
    },
    async write(name, value) {
      const db = await database();
      const tx = db.transaction(KEY_OBJECT_STORE, 'readwrite');
      tx.objectStore(KEY_OBJECT_STORE).put(value, name);
      await finished(tx);
    },
    async remove(name) {
      const db = await database();
      const tx = db.transaction(KEY_OBJECT_STORE, 'readwrite');
      tx.objectStore(KEY_OBJECT_STORE).delete(name);
      await finished(tx);
    },
  };
}
