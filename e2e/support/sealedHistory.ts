import type { Page } from '@playwright/test';
import { io } from 'socket.io-client';

const { subtle } = globalThis.crypto;
const b64 = (bytes: ArrayBuffer | Uint8Array) => Buffer.from(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes)).toString('base64');

export interface KeyedUser {
  id: string;
  token: string;
  pair: CryptoKeyPair;
}

/** Registers a user through the request API and publishes a fresh key pair, as a device would. */
export async function keyedUser(origin: string, username: string, displayName: string): Promise<KeyedUser> {
  const r = await fetch(`${origin}/auth/register`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username, password: 'secret1', displayName }),
  });
  const body = (await r.json()) as { token: string; user: { id: string } };
  const pair = await subtle.generateKey({ name: 'ECDH', namedCurve: 'P-256' }, true, ['deriveBits']);
  const pubKey = b64(await subtle.exportKey('spki', pair.publicKey));
  const k = await fetch(`${origin}/keys/init`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${body.token}` },
    body: JSON.stringify({ pubKey, encPrivKey: 'QkxPQg==' }),
  });
  if (!k.ok) throw new Error(`keys/init: ${k.status}`);
  return { id: body.user.id, token: body.token, pair };
}

/** Writes `texts` from one user to another as sealed direct messages, in order, through the realtime channel. */
export async function writeSealed(origin: string, from: KeyedUser, to: KeyedUser, texts: string[]): Promise<void> {
  const secret = await subtle.deriveBits({ name: 'ECDH', public: to.pair.publicKey }, from.pair.privateKey, 256);
  const key = await subtle.importKey('raw', secret, { name: 'AES-GCM' }, false, ['encrypt']);
  const seal = async (text: string) => {
    const iv = globalThis.crypto.getRandomValues(new Uint8Array(12));
    const ct = new Uint8Array(await subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(text)));
    return 'e2e:v1:' + b64(Buffer.concat([iv, ct]));
  };
  const socket = io(origin, { auth: { token: from.token }, transports: ['websocket'] });
  // On a loaded machine the channel can miss a heartbeat and drop; a send is then repeated under the same client id
  // once it is back, and the service keeps one copy.
  const send = async (payload: { clientId: string; recipientId: string; content: string }) => {
    for (let attempt = 1; ; attempt++) {
      try {
        return await socket.timeout(30000).emitWithAck('dm_send', payload);
      } catch (e) {
        if (attempt === 5) throw e;
        if (!socket.connected) await new Promise<void>((ok) => socket.once('connect', () => ok()));
      }
    }
  };
  try {
    // A batch at a time keeps the order of creation close to the order of the texts; batches go one after another.
    for (let i = 0; i < texts.length; i += 100) {
      const batch = texts.slice(i, i + 100);
      await Promise.all(batch.map(async (text, k) => send({ clientId: `dm:seed-${i + k}`, recipientId: to.id, content: await seal(text) })));
    }
  } finally {
    socket.disconnect();
  }
}

/** Opens the client in a page as a device that already holds the user's private key and session. */
export async function openAsDevice(page: Page, origin: string, user: KeyedUser): Promise<void> {
  const jwk = await subtle.exportKey('jwk', user.pair.privateKey);
  await page.context().addInitScript((token) => localStorage.setItem('token', token), user.token);
  await page.goto(origin + '/favicon.svg');
  await page.evaluate(
    ([uid, priv]) =>
      new Promise((resolve, reject) => {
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
    [user.id, jwk] as const,
  );
  await page.goto(origin + '/');
}
