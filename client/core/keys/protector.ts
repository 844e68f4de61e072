/** Protection of the private key's text by the operating system, through whatever host the page runs in. */
export interface KeyProtector {
  isAvailable(): Promise<boolean>;
  encrypt(plaintext: string): Promise<string>;
  decrypt(ciphertext: string): Promise<string>;
}

/** The desktop host's command bridge: a named command with an object of arguments. */
export type HostInvoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

/** A secure-storage object that some hosts inject into the page instead of offering commands. */
export interface InjectedSecureStorage {
  isAvailable(): boolean | Promise<boolean>;
  encrypt(plaintext: string): string | Promise<string>;
  decrypt(ciphertext: string): string | Promise<string>;
}

function expectText(value: unknown, what: string): string {
  if (typeof value !== 'string') throw new Error(`${what} answered ${typeof value}, not a text`);
  return value;
}

export function hostCommandProtector(invoke: HostInvoke): KeyProtector {
  return {
    async isAvailable() {
      return (await invoke('secure_is_available', {})) === true;
    },
    async encrypt(plaintext) {
      return expectText(await invoke('secure_encrypt', { plaintext }), 'secure_encrypt');
    },
    async decrypt(ciphertext) {
      return expectText(await invoke('secure_decrypt', { ciphertext }), 'secure_decrypt');
    },
  };
}

export function injectedStorageProtector(storage: InjectedSecureStorage): KeyProtector {
  return {
    async isAvailable() {
      return (await storage.isAvailable()) === true;
    },
    async encrypt(plaintext) {
      return expectText(await storage.encrypt(plaintext), 'secure storage encrypt');
    },
    async decrypt(ciphertext) {
      return expectText(await storage.decrypt(ciphertext), 'secure storage decrypt');
    },
  };
}

function isSecureStorage(value: unknown): value is InjectedSecureStorage {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.isAvailable === 'function' && typeof v.encrypt === 'function' && typeof v.decrypt === 'function';
}

export interface ProtectorChoice {
  /** The host marker held when the page loaded. */
  isHost: boolean;
  /** The host command bridge; only used when the marker holds. */
  invoke?: HostInvoke;
  /** The page's injected secure-storage object, if any. */
  secureStorage?: unknown;
}

/** An injected secure-storage object wins; else the host commands; outside any host there is none. */
export function chooseKeyProtector(choice: ProtectorChoice): KeyProtector | null {
  if (isSecureStorage(choice.secureStorage)) return injectedStorageProtector(choice.secureStorage);
  if (choice.isHost && choice.invoke) return hostCommandProtector(choice.invoke);
  return null;
}
