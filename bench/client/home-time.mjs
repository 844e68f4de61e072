// Time from navigation to the home screen for a user with 200 conversations and 20 communities, in headless
// Chromium against a real development service. The 200 peers register, publish keys and write end-to-end
// sealed messages for real, and the user's device holds its private key, so previews are opened as a user
// sees them. The service has no communities yet, so the bench answers /servers and their discussions with 20
// made-up communities. Two figures: the list and counts on screen, and the top preview opened.
// Run after building the client and the service: node bench/client/home-time.mjs
// COMPARE_CLIENT=DIR (another build's dist folder, e.g. of the previous commit) measures that build too, run for
// run in turn with this one against the same service and data, so a busy machine weighs on both alike.
import { join } from 'node:path';
import { loadavg } from 'node:os';
import { createRequire } from 'node:module';
import { root, startDevService } from '../devService.mjs';
import { launchChromium, plantDeviceKey } from '../sealedConversation.mjs';
import { serveBuild } from '../serveBuild.mjs';

const require = createRequire(join(root, 'e2e/package.json'));
const { io } = require('socket.io-client');
const PEERS = Number(process.env.PEERS ?? 200);
const COMMUNITIES = 20;
const RUNS = Number(process.env.RUNS ?? 5);
const COMPARE = process.env.COMPARE_CLIENT;

const service = await startDevService();
const { origin } = service;

async function registerUser(username) {
  const r = await fetch(`${origin}/auth/register`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ username, password: 'secret1', displayName: '' }) });
  return r.json();
}

const { subtle } = globalThis.crypto;
const b64 = (bytes) => Buffer.from(bytes).toString('base64');

/** A P-256 identity published the way the client publishes it (SPKI public key; the blob is not used here). */
async function publishKey(token) {
  const pair = await subtle.generateKey({ name: 'ECDH', namedCurve: 'P-256' }, true, ['deriveBits']);
  const pubKey = b64(await subtle.exportKey('spki', pair.publicKey));
  const r = await fetch(`${origin}/keys/init`, { method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` }, body: JSON.stringify({ pubKey, encPrivKey: 'QkxPQg==' }) });
  if (!r.ok) throw new Error(`keys/init: ${r.status}`);
  return pair;
}

/** `e2e:v1:` + base64(vector ‖ AES-GCM ciphertext) under the ECDH shared secret, as the client seals. */
async function seal(own, peerPublic, text) {
  const secret = await subtle.deriveBits({ name: 'ECDH', public: peerPublic }, own.privateKey, 256);
  const key = await subtle.importKey('raw', secret, { name: 'AES-GCM' }, false, ['encrypt']);
  const iv = globalThis.crypto.getRandomValues(new Uint8Array(12));
  const ct = new Uint8Array(await subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(text)));
  return 'e2e:v1:' + b64(Buffer.concat([iv, ct]));
}

try {
  const me = await registerUser('benchhome');
  const myPair = await publishKey(me.token);
  const myJwk = await subtle.exportKey('jwk', myPair.privateKey);
  const t0 = performance.now();
  for (let i = 0; i < PEERS; i++) {
    const peer = await registerUser(`peer${i}`);
    const pair = await publishKey(peer.token);
    const content = await seal(pair, myPair.publicKey, `Сообщение номер ${i}`);
    const socket = io(origin, { auth: { token: peer.token }, transports: ['websocket'] });
    await socket.timeout(10000).emitWithAck('dm_send', { clientId: `dm:bench-${i}`, recipientId: me.user.id, content });
    socket.close();
  }
  console.log(`set-up: ${PEERS} peers wrote in ${((performance.now() - t0) / 1000).toFixed(1)} s`);

  const communities = Array.from({ length: COMMUNITIES }, (_, i) => ({
    id: `c${i}`,
    name: `Сообщество ${i + 1}`,
    ownerId: me.user.id,
    description: 'Пространство для теста',
    members: [{ ...me.user, role: i === 0 ? 'owner' : 'member' }],
    channels: [],
  }));

  const browser = await launchChromium();
  const mine = { times: [], previewTimes: [], inPage: [] };
  const other = { times: [], previewTimes: [], inPage: [] };
  // The reference, taken in the same run so a busy machine slows both alike: navigation to the sign-in screen.
  const signinTimes = [];
  const load = () => loadavg().map((n) => n.toFixed(2)).join(' ');
  console.log(`load average before: ${load()}`);
  const home = async (dir, into) => {
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    if (dir) await serveBuild(context, origin, dir);
    await context.addInitScript((token) => localStorage.setItem('token', token), me.token);
    // The page's own clock, stamped the moment the list and the count are in the document: the harness's polling
    // waits for a quiet moment of a busy page, so its figure also holds whatever the page does right after.
    await context.addInitScript((count) => {
      const watch = new MutationObserver(() => {
        if (!document.querySelector('[data-testid="recent-conversations"]')) return;
        if (![...document.querySelectorAll('.home-card__figure')].some((e) => e.textContent.includes(count))) return;
        watch.disconnect();
        window.__homeShownAt = performance.now();
      });
      watch.observe(document, { childList: true, subtree: true, characterData: true });
    }, `${COMMUNITIES} сообществ`);
    await context.route(`${origin}/servers`, (route) => route.fulfill({ json: { servers: communities } }));
    await context.route(/\/servers\/c\d+\/discussions$/, (route) => route.fulfill({ json: { discussions: [] } }));
    const page = await context.newPage();
    await plantDeviceKey(page, origin, me.user.id, myJwk);
    const start = performance.now();
    await page.goto(origin + '/');
    await page.getByTestId('recent-conversations').waitFor();
    await page.getByText(`${COMMUNITIES} сообществ`).waitFor();
    into.times.push(performance.now() - start);
    into.inPage.push(await page.evaluate(() => window.__homeShownAt));
    await page.getByTestId('conversation-preview').first().getByText(`Сообщение номер ${PEERS - 1}`).waitFor();
    into.previewTimes.push(performance.now() - start);
    await context.close();
  };
  try {
    for (let run = 0; run < RUNS; run++) {
      const plain = await browser.newContext({ viewport: { width: 1440, height: 900 } });
      const signin = await plain.newPage();
      const t0 = performance.now();
      await signin.goto(origin + '/');
      await signin.getByText('С возвращением!').waitFor();
      signinTimes.push(performance.now() - t0);
      await plain.close();

      // With a build to compare, the two take turns going first.
      if (COMPARE && run % 2 === 1) await home(COMPARE, other);
      await home(COMPARE ? join(root, 'client/dist') : undefined, mine);
      if (COMPARE && run % 2 === 0) await home(COMPARE, other);
    }
  } finally {
    await browser.close();
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const figures = (list) => {
    list.sort((a, b) => a - b);
    return `median ${median(list).toFixed(0)} ms, best ${list[0].toFixed(0)} ms, worst ${list[list.length - 1].toFixed(0)} ms`;
  };
  const report = (label, { times, previewTimes, inPage }) => {
    console.log(`navigation to home with ${PEERS} conversations and ${COMMUNITIES} communities${label}: ${figures(times)} over ${RUNS} cold contexts`);
    console.log(`  list and counts in the document, by the page's clock from navigation start: ${figures(inPage)}`);
    console.log(`  top preview opened: ${figures(previewTimes)}`);
    console.log(`  home / sign-in ${(median(times) / median(signinTimes)).toFixed(2)}`);
  };
  console.log(`reference, navigation to the sign-in screen: ${figures(signinTimes)}`);
  report(COMPARE ? ' (this build)' : '', mine);
  if (COMPARE) {
    report(` (${COMPARE})`, other);
    const ratio = (k) => (median(mine[k]) / median(other[k])).toFixed(2);
    console.log(`  this build / the other: home ${ratio('times')}, by the page's clock ${ratio('inPage')}, top preview ${ratio('previewTimes')}`);
  }
  console.log(`load average after: ${load()}`);
} finally {
  await service.stop();
}
