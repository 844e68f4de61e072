import type { Page } from '@playwright/test';

const { subtle } = globalThis.crypto;
export const b64 = (bytes: ArrayBuffer | Uint8Array) => Buffer.from(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes)).toString('base64');

/** Every account of the browser tests has this password. */
export const PASSWORD = 'secret1';

/** An account made through the request API, with the private key its first device holds. */
export interface Account {
  id: string;
  token: string;
  username: string;
  pair: CryptoKeyPair;
}

// The key backup's password key takes 200 000 PBKDF2 rounds; one salt per test process derives it once, and
// every backup made here still gets a vector of its own. The client opens such a backup like any other.
const backupSalt = globalThis.crypto.getRandomValues(new Uint8Array(16));
let backupKey: Promise<CryptoKey> | null = null;
function passwordKey(): Promise<CryptoKey> {
  backupKey ??= (async () => {
    const material = await subtle.importKey('raw', new TextEncoder().encode(PASSWORD), 'PBKDF2', false, ['deriveKey']);
    return subtle.deriveKey({ name: 'PBKDF2', hash: 'SHA-256', salt: backupSalt, iterations: 200_000 }, material, { name: 'AES-GCM', length: 256 }, false, ['encrypt']);
  })();
  return backupKey;
}

/** The password-wrapped key backup as the client writes it: base64 of salt ‖ vector ‖ AES-GCM(PKCS#8). */
async function keyBackup(privateKey: CryptoKey): Promise<string> {
  const pkcs8 = new Uint8Array(await subtle.exportKey('pkcs8', privateKey));
  const iv = globalThis.crypto.getRandomValues(new Uint8Array(12));
  const sealed = new Uint8Array(await subtle.encrypt({ name: 'AES-GCM', iv }, await passwordKey(), pkcs8));
  return b64(Buffer.concat([backupSalt, iv, sealed]));
}

async function post<T>(origin: string, path: string, body: unknown, token?: string): Promise<T> {
  const r = await fetch(origin + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  if (!r.ok) throw new Error(`${path}: ${r.status} ${await r.text()}`);
  return (await r.json()) as T;
}

/** Registers a user through the request API and publishes a fresh key pair with its password backup, as a first device would. */
export async function createAccount(origin: string, username: string, displayName = ''): Promise<Account> {
  const body = await post<{ token: string; user: { id: string } }>(origin, '/auth/register', {
    username,
    password: PASSWORD,
    ...(displayName ? { displayName } : {}),
  });
  const pair = await subtle.generateKey({ name: 'ECDH', namedCurve: 'P-256' }, true, ['deriveKey', 'deriveBits']);
  const pubKey = b64(await subtle.exportKey('spki', pair.publicKey));
  await post(origin, '/keys/init', { pubKey, encPrivKey: await keyBackup(pair.privateKey) }, body.token);
  return { id: body.user.id, token: body.token, username, pair };
}

/** Opens the client in a page as a device that already holds the account's private key and session. */
export async function openAsDevice(page: Page, origin: string, account: Account): Promise<void> {
  const jwk = await subtle.exportKey('jwk', account.pair.privateKey);
  // Any page of the origin will do to store the session and the key before the client first reads them. Written
  // once, not on every load: a later token (after a password change) must not be put back to the old one.
  await page.goto(origin + '/favicon.svg');
  await page.evaluate(
    ([uid, priv, token]) =>
      new Promise((resolve, reject) => {
        localStorage.setItem('token', token);
        const open = indexedDB.open('solmarek-e2ee', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('keys');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const tx = open.result.transaction('keys', 'readwrite');
          tx.objectStore('keys').put({ uid, priv }, 'self');
          tx.oncomplete = () => (open.result.close(), resolve(undefined));
          tx.onerror = () => reject(tx.error);
        };
      }),
    [account.id, jwk, account.token] as const,
  );
  await page.goto(origin + '/');
}
