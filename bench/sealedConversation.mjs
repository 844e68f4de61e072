// A direct conversation for benchmarks: two accounts with published keys, a history the peer really sealed and
// sent over the socket, and a Chromium page of the reader whose device holds its private key.
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { root } from './devService.mjs';
import { serveBuild } from './serveBuild.mjs';

const require = createRequire(join(root, 'e2e/package.json'));
export const { chromium } = require('@playwright/test');
const { io } = require('socket.io-client');

const { subtle } = globalThis.crypto;
const b64 = (bytes) => Buffer.from(bytes).toString('base64');

export const figures = (list) => {
  const s = [...list].sort((a, b) => a - b);
  return `median ${s[Math.floor(s.length / 2)].toFixed(1)} ms, best ${s[0].toFixed(1)} ms, worst ${s[s.length - 1].toFixed(1)} ms`;
};

export async function registerUser(origin, username, displayName = username) {
  const r = await fetch(`${origin}/auth/register`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ username, password: 'secret1', displayName }) });
  return r.json();
}

/** A P-256 identity published the way the client publishes it (SPKI public key; the blob is not used here). */
export async function publishKey(origin, token) {
  const pair = await subtle.generateKey({ name: 'ECDH', namedCurve: 'P-256' }, true, ['deriveBits']);
  const pubKey = b64(await subtle.exportKey('spki', pair.publicKey));
  const r = await fetch(`${origin}/keys/init`, { method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` }, body: JSON.stringify({ pubKey, encPrivKey: 'QkxPQg==' }) });
  if (!r.ok) throw new Error(`keys/init: ${r.status}`);
  return pair;
}

async function sharedKey(own, peerPublic) {
  const secret = await subtle.deriveBits({ name: 'ECDH', public: peerPublic }, own.privateKey, 256);
  return subtle.importKey('raw', secret, { name: 'AES-GCM' }, false, ['encrypt']);
}

async function seal(key, text) {
  const iv = globalThis.crypto.getRandomValues(new Uint8Array(12));
  const ct = new Uint8Array(await subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(text)));
  return 'e2e:v1:' + b64(Buffer.concat([iv, ct]));
}

/**
 * Writes `history` sealed messages from the peer to the reader, `textOf(i)` each, the newest last. Resolves to
 * the reader, the peer, the reader's private key as a JWK, `send(text, clientId)` for further messages from the
 * peer, and `close()` for the peer's socket.
 */
export async function sealedConversation(origin, history, textOf) {
  const me = await registerUser(origin, 'benchreader');
  const peer = await registerUser(origin, 'benchwriter');
  const myPair = await publishKey(origin, me.token);
  const peerPair = await publishKey(origin, peer.token);
  const myJwk = await subtle.exportKey('jwk', myPair.privateKey);
  const key = await sharedKey(peerPair, myPair.publicKey);

  const t0 = performance.now();
  const socket = io(origin, { auth: { token: peer.token }, transports: ['websocket'] });
  // On a loaded machine the channel can miss a heartbeat and drop; a send is then repeated under the same client id
  // once it is back, and the service keeps one copy.
  const send = async (text, clientId) => {
    const payload = { clientId, recipientId: me.user.id, content: await seal(key, text) };
    for (let attempt = 1; ; attempt++) {
      try {
        return await socket.timeout(30000).emitWithAck('dm_send', payload);
      } catch (e) {
        if (attempt === 5) throw e;
        if (!socket.connected) await new Promise((ok) => socket.once('connect', ok));
      }
    }
  };
  // Two hundred at a time; the newest goes alone, so it is the last one stored.
  for (let i = 0; i < history - 1; i += 200) {
    await Promise.all(Array.from({ length: Math.min(200, history - 1 - i) }, (_, k) => send(textOf(i + k), `dm:bench-${i + k}`)));
  }
  await send(textOf(history - 1), `dm:bench-${history - 1}`);
  console.log(`set-up: ${history} sealed messages written in ${((performance.now() - t0) / 1000).toFixed(1)} s`);
  return { me, peer, myJwk, send, close: () => socket.close() };
}

/** The browser tests' flags: software rasterization only, nothing in the background. */
export const CHROMIUM_FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-gpu-compositing', '--disable-gpu-rasterization', '--disable-accelerated-2d-canvas', '--disable-background-networking', '--disable-component-update', '--disable-sync'];

export function launchChromium() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_FLAGS });
}

/**
 * Writes the user's private key where the web edition keeps it, from a page of the origin that runs no client,
 * so the next load of the client finds the device already holding it.
 */
export async function plantDeviceKey(page, origin, uid, jwk) {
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
    [uid, jwk],
  );
}

/**
 * A fresh context signed in as the reader with the private key on the device, on the home screen once the
 * newest message `newest` shows among the recent conversations. `initScripts` run in every page first; with
 * `buildDir` the page runs that build of the client instead of the service's own.
 */
export async function readerPage(browser, origin, conversation, newest, initScripts = [], buildDir = null) {
  const { me, myJwk } = conversation;
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  if (buildDir) await serveBuild(context, origin, buildDir);
  await context.addInitScript((token) => localStorage.setItem('token', token), me.token);
  for (const script of initScripts) await context.addInitScript(script);
  const page = await context.newPage();
  await plantDeviceKey(page, origin, me.user.id, myJwk);
  await page.goto(origin + '/');
  await page.getByTestId('recent-conversations').getByText(newest).waitFor({ timeout: 120000 });
  return { context, page };
}

/** Scrolls the open conversation to the top, page after page, until `target` messages are loaded, then to the end. */
export async function loadOlderUntil(page, target) {
  const loaded = await page.evaluate(
    (target) =>
      new Promise((resolve) => {
        const list = document.querySelector('[data-testid="message-list"]');
        const step = () => {
          const n = list.querySelectorAll('[data-testid="message"]').length;
          if (n >= target) return resolve(n);
          list.scrollTop = 0;
          list.dispatchEvent(new Event('scroll'));
          setTimeout(step, 30);
        };
        step();
      }),
    target,
  );
  await page.evaluate(() => {
    const list = document.querySelector('[data-testid="message-list"]');
    list.scrollTop = list.scrollHeight;
  });
  return loaded;
}
