// The home screen's account for benchmarks: a user with `peers` direct conversations whose peers really
// registered, published keys and sealed a message each over the socket, 20 communities answered by the page's
// context (the service has none yet), and the user's private key planted on the device, so previews open as a
// user sees them.
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { root, startDevService } from './devService.mjs';
import { loadAverage } from './loadAverage.mjs';
import { launchChromium, plantDeviceKey, publishKey, registerUser } from './sealedConversation.mjs';
import { serveBuild } from './serveBuild.mjs';

const require = createRequire(join(root, 'e2e/package.json'));
const { io } = require('socket.io-client');

export const COMMUNITIES = 20;
const { subtle } = globalThis.crypto;
const b64 = (bytes) => Buffer.from(bytes).toString('base64');

/** `e2e:v1:` + base64(vector ‖ AES-GCM ciphertext) under the ECDH shared secret, as the client seals. */
async function seal(own, peerPublic, text) {
  const secret = await subtle.deriveBits({ name: 'ECDH', public: peerPublic }, own.privateKey, 256);
  const key = await subtle.importKey('raw', secret, { name: 'AES-GCM' }, false, ['encrypt']);
  const iv = globalThis.crypto.getRandomValues(new Uint8Array(12));
  const ct = new Uint8Array(await subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(text)));
  return 'e2e:v1:' + b64(Buffer.concat([iv, ct]));
}

/** Text of peer i's message; the last peer's is the newest, on top of the list. */
export const messageText = (i) => `Сообщение номер ${i}`;

/** Creates the account and its conversations; resolves to what `homeContext` needs. */
export async function homeAccount(origin, peers) {
  const me = await registerUser(origin, 'benchhome', '');
  const myPair = await publishKey(origin, me.token);
  const myJwk = await subtle.exportKey('jwk', myPair.privateKey);
  const t0 = performance.now();
  for (let i = 0; i < peers; i++) {
    const peer = await registerUser(origin, `peer${i}`, '');
    const pair = await publishKey(origin, peer.token);
    const content = await seal(pair, myPair.publicKey, messageText(i));
    const socket = io(origin, { auth: { token: peer.token }, transports: ['websocket'] });
    await socket.timeout(10000).emitWithAck('dm_send', { clientId: `dm:bench-${i}`, recipientId: me.user.id, content });
    socket.close();
  }
  console.log(`set-up: ${peers} peers wrote in ${((performance.now() - t0) / 1000).toFixed(1)} s`);
  const communities = Array.from({ length: COMMUNITIES }, (_, i) => ({
    id: `c${i}`,
    name: `Сообщество ${i + 1}`,
    ownerId: me.user.id,
    description: 'Пространство для теста',
    members: [{ ...me.user, role: i === 0 ? 'owner' : 'member' }],
    channels: [],
  }));
  return { origin, me, myJwk, communities };
}

/** The text the home card shows for the communities, once they are in. */
export const communitiesFigure = `${COMMUNITIES} сообществ`;

/**
 * A cold context signed in as the account, its key on the device, and a page that has not navigated yet; the page
 * stamps `window.__homeShownAt` by its own clock the moment the list and the count are in the document. With
 * `dir` the context runs that build of the client instead of the service's own.
 */
export async function homeContext(browser, account, dir) {
  const { origin, me, myJwk, communities } = account;
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  if (dir) await serveBuild(context, origin, dir);
  await context.addInitScript((token) => localStorage.setItem('token', token), me.token);
  // The harness's polling waits for a quiet moment of a busy page, so its figure also holds whatever the page does
  // right after; the page's own stamp does not.
  await context.addInitScript((count) => {
    const watch = new MutationObserver(() => {
      if (!document.querySelector('[data-testid="recent-conversations"]')) return;
      if (![...document.querySelectorAll('.home-card__figure')].some((e) => e.textContent.includes(count))) return;
      watch.disconnect();
      window.__homeShownAt = performance.now();
    });
    watch.observe(document, { childList: true, subtree: true, characterData: true });
  }, communitiesFigure);
  await context.route(`${origin}/servers`, (route) => route.fulfill({ json: { servers: communities } }));
  await context.route(/\/servers\/c\d+\/discussions$/, (route) => route.fulfill({ json: { discussions: [] } }));
  const page = await context.newPage();
  await plantDeviceKey(page, origin, me.user.id, myJwk);
  return { context, page };
}

/**
 * Builds of the client taking turns on the home screen of one account (200 conversations unless PEERS says), each
 * turn in a cold context: `prepare(context)` runs before the page navigates, `measure(page)` once the list and the
 * count are shown. Returns each build's measurements, by build folder, and prints the load before.
 */
export async function homeTurns(builds, runs, { prepare = async () => {}, measure }) {
  const service = await startDevService();
  const browser = await launchChromium();
  const out = Object.fromEntries(builds.map((b) => [b, []]));
  try {
    const account = await homeAccount(service.origin, Number(process.env.PEERS ?? 200));
    console.log(`load average before: ${loadAverage()}`);
    for (let r = 0; r < runs; r++) {
      // The builds take turns going first.
      for (const dir of r % 2 ? [...builds].reverse() : builds) {
        const { context, page } = await homeContext(browser, account, dir);
        try {
          await prepare(context);
          await page.goto(service.origin + '/');
          await page.getByText(communitiesFigure).waitFor();
          await page.getByTestId('recent-conversations').waitFor();
          out[dir].push(await measure(page));
        } finally {
          await context.close();
        }
      }
    }
  } finally {
    await browser.close();
    await service.stop();
  }
  return out;
}
