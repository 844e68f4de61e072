/** A text key-value store: the web engine's persistent or session-scoped storage, or an in-memory one in tests. */
export interface KeyValueStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
  remove(key: string): void;
}

/** Wraps Web Storage so that a blocked or full storage never breaks the caller: reads give null, writes are dropped. */
export function webStorage(pick: () => Storage): KeyValueStore {
  return {
    get(key) {
      try {
        return pick().getItem(key);
      } catch {
        return null;
      }
    },
    set(key, value) {
      try {
        pick().setItem(key, value);
      } catch {
        /* storage full or denied: the value lives only in memory for this run */
      }
    },
    remove(key) {
      try {
        pick().removeItem(key);
      } catch {
        /* nothing to do */
      }
    },
  };
}

export function memoryStore(initial: Record<string, string> = {}): KeyValueStore & { dump(): Record<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    get: (key) => data.get(key) ?? null,
    set: (key, value) => void data.set(key, value),
    remove: (key) => void data.delete(key),
    dump: () => Object.fromEntries(data),
  };
}

/** Reads without the guard: throws when the storage cannot be read, so a caller can tell that from a missing key. */
export function readOrThrow(pick: () => Storage, key: string): string | null {
  return pick().getItem(key);
}

export const persistentStore: KeyValueStore = webStorage(() => globalThis.localStorage);
export const sessionStore: KeyValueStore = webStorage(() => globalThis.sessionStorage);
