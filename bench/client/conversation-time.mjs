// Two figures of the direct conversation in headless Chromium against a real development service, with a
// history of 10 000 end-to-end sealed messages that the peer really wrote and a device that holds its key:
//  1. opening the conversation (from the home screen, the shell already up) to the first paint of its newest
//     message;
//  2. with 2000 messages loaded (older pages fetched by scrolling up), the time from the arrival of a new
//     message's frame on the socket to the paint that shows it, and how many nodes of the list changed for it.
// Goals: 1. ≤ 300 ms; 2. ≤ 16 ms and a handful of nodes (no re-render of every row).
// Run after building the client and the service: node bench/client/conversation-time.mjs
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { root, startDevService } from '../devService.mjs';

const require = createRequire(join(root, 'e2e/package.json'));
const { chromium } = require('@playwright/test');
const { io } = require('socket.io-client');
const HISTORY = Number(process.env.HISTORY ?? 10000);
const LOADED = Number(process.env.LOADED ?? 2000);
const RUNS = Number(process.env.RUNS ?? 5);

const service = await startDevService();
const { origin } = service;
const { subtle } = globalThis.crypto;
const b64 = (bytes) => Buffer.from(bytes).toString('base64');

async function registerUser(username) {
  const r = await fetch(`${origin}/auth/register`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ username, password: 'secret1', displayName: username }) });
  return r.json();
}

async function publishKey(token) {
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

const figures = (list) => {
  const s = [...list].sort((a, b) => a - b);
  return `median ${s[Math.floor(s.length / 2)].toFixed(1)} ms, best ${s[0].toFixed(1)} ms, worst ${s[s.length - 1].toFixed(1)} ms`;
};

try {
  const me = await registerUser('benchreader');
  const peer = await registerUser('benchwriter');
  const myPair = await publishKey(me.token);
  const peerPair = await publishKey(peer.token);
  const myJwk = await subtle.exportKey('jwk', myPair.privateKey);
  const key = await sharedKey(peerPair, myPair.publicKey);

  const t0 = performance.now();
  const socket = io(origin, { auth: { token: peer.token }, transports: ['websocket'] });
  const sendOne = async (i) => {
    const content = await seal(key, `Сообщение номер ${i}: немного текста, чтобы строка была похожа на настоящую`);
    await socket.timeout(30000).emitWithAck('dm_send', { clientId: `dm:bench-${i}`, recipientId: me.user.id, content });
  };
  // Two hundred at a time; the newest goes alone, so it is the last one stored.
  for (let i = 0; i < HISTORY - 1; i += 200) {
    await Promise.all(Array.from({ length: Math.min(200, HISTORY - 1 - i) }, (_, k) => sendOne(i + k)));
  }
  await sendOne(HISTORY - 1);
  console.log(`set-up: ${HISTORY} sealed messages written in ${((performance.now() - t0) / 1000).toFixed(1)} s`);

  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'] });
  const openTimes = [];
  const newTimes = [];
  const changed = [];
  let missed = 0;
  try {
    for (let run = 0; run < RUNS; run++) {
      const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
      await context.addInitScript((token) => localStorage.setItem('token', token), me.token);
      // Stamps the arrival of every socket frame that carries a direct message.
      await context.addInitScript(() => {
        const Native = window.WebSocket;
        window.WebSocket = class extends Native {
          constructor(...args) {
            super(...args);
            this.addEventListener('message', (e) => {
              if (typeof e.data === 'string' && e.data.includes('"dm_message"')) window.__frameAt = performance.now();
            });
          }
        };
      });
      const page = await context.newPage();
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
        [me.user.id, myJwk],
      );
      await page.goto(origin + '/');
      await page.getByTestId('recent-conversations').getByText(`Сообщение номер ${HISTORY - 1}`).waitFor({ timeout: 120000 });

      openTimes.push(
        await page.evaluate(
          ([peerId, last]) =>
            new Promise((resolve) => {
              const start = performance.now();
              location.hash = `#/messages/${peerId}`;
              const look = () => {
                const found = [...document.querySelectorAll('[data-testid="message"]')].some((b) => b.textContent.includes(last));
                if (found) requestAnimationFrame(() => resolve(performance.now() - start));
                else requestAnimationFrame(look);
              };
              look();
            }),
          [peer.user.id, `Сообщение номер ${HISTORY - 1}:`],
        ),
      );

      if (run === 0 || process.env.EVERY_RUN) {
        // Older pages, one after another, by scrolling to the top until enough are loaded.
        await page.evaluate(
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
          LOADED,
        );
        await page.evaluate(() => {
          const list = document.querySelector('[data-testid="message-list"]');
          list.scrollTop = list.scrollHeight;
        });
        for (let k = 0; k < 5; k++) {
          const waiting = page.evaluate(
            (text) =>
              new Promise((resolve) => {
                const list = document.querySelector('[data-testid="message-list"]');
                let nodes = 0;
                const observer = new MutationObserver((records) => {
                  for (const r of records) nodes += r.addedNodes.length + r.removedNodes.length + (r.type === 'characterData' || r.type === 'attributes' ? 1 : 0);
                  const row = [...list.querySelectorAll('[data-testid="message"]')].find((b) => b.textContent.includes(text));
                  if (row) {
                    observer.disconnect();
                    requestAnimationFrame(() => resolve({ ms: performance.now() - window.__frameAt, nodes }));
                  }
                });
                observer.observe(list, { childList: true, subtree: true, characterData: true, attributes: true });
                // A message that never shows is reported, not waited for forever.
                setTimeout(() => resolve({ ms: NaN, nodes }), 30000);
              }),
            `Новое сообщение ${run}-${k}`,
          );
          const content = await seal(key, `Новое сообщение ${run}-${k}`);
          await socket.timeout(10000).emitWithAck('dm_send', { clientId: `dm:new-${run}-${k}`, recipientId: me.user.id, content });
          const { ms, nodes } = await waiting;
          if (Number.isNaN(ms)) missed++;
          else newTimes.push(ms);
          changed.push(nodes);
        }
      }
      await context.close();
    }
  } finally {
    await browser.close();
    socket.close();
  }
  console.log(`open a conversation of ${HISTORY} messages to the first paint: ${figures(openTimes)} over ${RUNS} cold contexts`);
  if (newTimes.length > 0) console.log(`one new message with ${LOADED}+ loaded, socket frame to paint: ${figures(newTimes)} over ${newTimes.length} messages`);
  if (missed > 0) console.log(`  ${missed} new messages did not show within 30 s`);
  console.log(`  list nodes changed per new message: ${changed.join(', ')}`);
  console.log(`load average while measuring: ${loadavg().map((n) => n.toFixed(2)).join(' ')} (the figures mean little on a busy machine)`);
} finally {
  await service.stop();
}
