// Direct-message events applied per second by the client state store, each carrying a real end-to-end
// envelope that the store opens (AES-256-GCM under ECDH P-256 shared keys).
//
// Run: node bench/client/store-apply.mjs        (N=20000 PEERS=50 to change the sizes)
// It loads the client's TypeScript modules through Vite's module loader (client/node_modules must exist)
// and prints three figures: opening envelopes alone, the store fed by an in-process event source, and
// the store fed through its real channel by a Socket.IO server on loopback.
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { printLoadBeforeAndAfter } from '../loadAverage.mjs';

printLoadBeforeAndAfter();

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const clientDir = join(root, 'client');
const require = createRequire(join(clientDir, 'package.json'));
const N = Number(process.env.N ?? 20000);
const PEERS = Number(process.env.PEERS ?? 50);

const { createServer: createVite } = await import(pathToFileURL(require.resolve('vite')).href);
const vite = await createVite({
  root: clientDir,
  configFile: false,
  logLevel: 'error',
  appType: 'custom',
  define: { __SERVICE_ORIGIN__: JSON.stringify('http://127.0.0.1:9') },
  server: { middlewareMode: true, hmr: false, watch: null },
  optimizeDeps: { noDiscovery: true, include: [] },
});
const load = (path) => vite.ssrLoadModule(path);
const { ClientStore } = await load('/core/store/clientStore.ts');
const { RealtimeChannel } = await load('/core/realtime/channel.ts');
const { createEnvelope } = await load('/core/envelope/envelope.ts');
const { deriveSharedKey, generateIdentityKeyPair } = await load('/core/keys/keyCrypto.ts');
const { createCatalogue } = await load('/core/api/catalogue.ts');
const { Transport } = await load('/core/transport/transport.ts');
const { memoryStore } = await load('/core/platform/keyValueStore.ts');
const { Server } = require('socket.io');
const { createServer: createHttp } = await import('node:http');

// ---- keys and envelopes --------------------------------------------------------------------------------
const me = { id: 'me', username: 'me' };
const peers = Array.from({ length: PEERS }, (_, i) => ({ id: `peer${i}`, username: `peer${i}` }));
const myPair = await generateIdentityKeyPair();
const peerPairs = await Promise.all(peers.map(() => generateIdentityKeyPair()));
const keySource = (own, others) => {
  const cache = new Map();
  return {
    hasOwnKey: async () => true,
    sharedKey: async (peerId) => {
      if (!cache.has(peerId)) cache.set(peerId, deriveSharedKey(own.privateKey, others.get(peerId).publicKey));
      return cache.get(peerId);
    },
  };
};
const myEnvelope = () => createEnvelope(keySource(myPair, new Map(peers.map((p, i) => [p.id, peerPairs[i]]))));
const peerEnvelopes = peerPairs.map((pair) => createEnvelope(keySource(pair, new Map([['me', myPair]]))));

const events = [];
for (let i = 0; i < N; i++) {
  const k = i % PEERS;
  const sealed = await peerEnvelopes[k].seal('me', `сообщение ${i}: ${'текст '.repeat(8)}`);
  events.push({
    id: `m${i}`,
    senderId: peers[k].id,
    recipientId: 'me',
    sender: peers[k],
    recipient: me,
    content: sealed.content,
    createdAt: new Date(1_700_000_000_000 + i).toISOString(),
  });
}

// ---- the store's other parts ---------------------------------------------------------------------------
// Loads go to a closed port and fail quietly, so only the events move the lists.
const api = createCatalogue(new Transport({ origin: 'http://127.0.0.1:9', fetch: () => Promise.reject(new Error('offline')) }));
const visibility = { isVisible: () => true, subscribe: () => () => undefined };

function makeStore(openChannel) {
  return new ClientStore({
    api,
    token: 't',
    user: me,
    openChannel,
    envelope: myEnvelope(),
    confirm: async () => false,
    playSound: () => undefined,
    visibility,
    storage: memoryStore(),
  });
}

const unreadTotal = (store) => Object.values(store.unreadDms.value).reduce((a, b) => a + b, 0);
async function untilApplied(store, count) {
  while (unreadTotal(store) < count) await new Promise((r) => setImmediate(r));
}
const rate = (count, ms) => `${Math.round((count / ms) * 1000).toLocaleString('en-US')}/s`;

// ---- 1. opening alone ----------------------------------------------------------------------------------
{
  const env = myEnvelope();
  await env.openPreview(peers[0].id, events[0].content);
  const t0 = performance.now();
  await Promise.all(events.map((e) => env.openPreview(e.senderId, e.content)));
  const ms = performance.now() - t0;
  console.log(`envelope open alone: ${N} in ${ms.toFixed(0)} ms = ${rate(N, ms)}`);
}

// ---- 2. the store fed in process -----------------------------------------------------------------------
{
  const handlers = new Map();
  const channel = {
    connected: { value: true },
    on: (name, h) => handlers.set(name, [...(handlers.get(name) ?? []), h]),
    off: () => undefined,
    emit: () => undefined,
    request: async () => ({ answered: false }),
    connect: () => undefined,
    close: () => undefined,
  };
  const store = makeStore(() => channel);
  store.start();
  const deliver = (e) => handlers.get('dm_message').forEach((h) => h(e));
  const t0 = performance.now();
  for (const e of events) deliver(e);
  await untilApplied(store, N);
  const ms = performance.now() - t0;
  const top = store.conversations.value[0];
  console.log(
    `store, in-process events: ${N} dm_message in ${ms.toFixed(0)} ms = ${rate(N, ms)} (${store.conversations.value.length} rows, top ${top.lastMessageId})`,
  );
  store.dispose();
}

// ---- 3. the store fed through its channel by a Socket.IO server on loopback -----------------------------
{
  const http = createHttp();
  const io = new Server(http, { path: '/socket.io/', serveClient: false });
  await new Promise((r) => http.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${http.address().port}`;
  const connected = new Promise((r) => io.on('connection', r));
  const store = makeStore(
    () => new RealtimeChannel({ origin, token: 't', storedToken: () => 't', probe: () => undefined, transports: ['websocket'] }),
  );
  store.start();
  const socket = await connected;
  while (!store.connected.value) await new Promise((r) => setTimeout(r, 5));
  const t0 = performance.now();
  for (const e of events) socket.emit('dm_message', e);
  await untilApplied(store, N);
  const ms = performance.now() - t0;
  console.log(`store through Socket.IO on loopback: ${N} dm_message in ${ms.toFixed(0)} ms = ${rate(N, ms)}`);
  store.dispose();
  await new Promise((r) => io.close(() => r()));
}

await vite.close();
