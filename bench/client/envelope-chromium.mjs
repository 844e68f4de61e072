// Envelopes opened per second and the time of one sign-in key set-up, in headless Chromium against a
// real development service.
//
// Run: node bench/client/envelope-chromium.mjs     (after building the client and the service;
//      N=2000 RUNS=5 to change the sizes)
// Two users register through the built client's sign-in screen. The client's own key manager and envelope
// modules are then bundled (esbuild, from client/node_modules) and loaded into the first user's page, where
// every figure is timed with performance.now().
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { root, startDevService } from '../devService.mjs';

const { chromium } = createRequire(join(root, 'e2e/package.json'))('@playwright/test');
const esbuild = createRequire(join(root, 'client/package.json'))('esbuild');
const N = Number(process.env.N ?? 2000);
const RUNS = Number(process.env.RUNS ?? 5);
const PASSWORD = 'bench password 1';

// ---- the in-page bench module, built from the client's sources -------------------------------------------
const work = mkdtempSync(join(tmpdir(), 'smk-bench-envelope-'));
const core = join(root, 'client/core');
const entry = join(work, 'entry.ts');
writeFileSync(
  entry,
  `
import { createCatalogue } from ${JSON.stringify(join(core, 'api/catalogue'))};
import { Transport } from ${JSON.stringify(join(core, 'transport/transport'))};
import { createKeyManager } from ${JSON.stringify(join(core, 'keys/keyManager'))};
import { createEnvelope } from ${JSON.stringify(join(core, 'envelope/envelope'))};
import { printLoadBeforeAndAfter } from '../loadAverage.mjs';

printLoadBeforeAndAfter();

interface Args { token: string; userId: string; password: string; peerId: string; n: number; runs: number }

(globalThis as any).envelopeBench = async ({ token, userId, password, peerId, n, runs }: Args) => {
  const api = createCatalogue(new Transport({ origin: location.origin, fetch: (i, init) => fetch(i, init) }));
  const signIn: number[] = [];
  for (let i = 0; i < runs; i++) {
    const keys = createKeyManager({ api, protector: null });
    const t0 = performance.now();
    await keys.setUp(token, userId, password);
    signIn.push(performance.now() - t0);
    if (!(await keys.hasOwnKey())) throw new Error('sign-in set-up left no key');
  }
  const first: number[] = [];
  for (let i = 0; i < runs; i++) {
    const fresh = await api.register('bench' + Date.now().toString(36) + i, password, '');
    const keys = createKeyManager({ api, protector: null });
    const t0 = performance.now();
    await keys.setUp(fresh.token, fresh.user.id, password);
    first.push(performance.now() - t0);
    if (!(await keys.hasOwnKey())) throw new Error('first set-up left no key');
  }

  const keys = createKeyManager({ api, protector: null });
  await keys.setUp(token, userId, password);
  const envelope = createEnvelope(keys);
  const texts = Array.from({ length: n }, (_, i) => 'сообщение ' + i + ': ' + 'текст '.repeat(8));
  const sealed: string[] = [];
  const s0 = performance.now();
  for (const t of texts) {
    const r = await envelope.seal(peerId, t);
    if (!r.ok || !r.encrypted) throw new Error('not sealed: ' + JSON.stringify(r));
    sealed.push(r.content);
  }
  const sealMs = performance.now() - s0;
  const o0 = performance.now();
  for (let i = 0; i < n; i++) {
    if ((await envelope.open(peerId, sealed[i])).text !== texts[i]) throw new Error('opened text differs');
  }
  const oneByOneMs = performance.now() - o0;
  const b0 = performance.now();
  const opened = await Promise.all(sealed.map((s) => envelope.openPreview(peerId, s)));
  const batchMs = performance.now() - b0;
  if (opened.some((t, i) => t !== texts[i])) throw new Error('opened text differs');
  return { signIn, first, sealMs, oneByOneMs, batchMs };
};
`,
);
const bundle = await esbuild.build({ entryPoints: [entry], bundle: true, format: 'esm', platform: 'browser', target: 'es2022', write: false });
const benchModule = bundle.outputFiles[0].text;

// ---- service and browser ---------------------------------------------------------------------------------
const service = await startDevService();
const { origin } = service;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

async function registerThroughPage(username) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(origin + '/');
  await page.getByRole('button', { name: 'Нет аккаунта? Создать' }).click();
  await page.getByLabel('Логин (для входа)').fill(username);
  await page.getByLabel('Пароль').fill(PASSWORD);
  await page.getByRole('button', { name: 'Зарегистрироваться' }).click();
  await page.getByTestId('user-name').waitFor();
  const token = await page.evaluate(() => localStorage.getItem('token'));
  const me = await (await fetch(`${origin}/auth/me`, { headers: { Authorization: `Bearer ${token}` } })).json();
  // The client publishes the key during its own sign-in set-up; wait until the service has it.
  for (;;) {
    const keys = await (await fetch(`${origin}/keys/${me.user.id}`, { headers: { Authorization: `Bearer ${token}` } })).json();
    if (keys.pubKey) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  return { context, page, token, id: me.user.id };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(0)} ms`;
const perSecond = (count, time) => `${Math.round((count / time) * 1000).toLocaleString('en-US')}/s`;

try {
  const alice = await registerThroughPage('benchalice');
  const bob = await registerThroughPage('benchbob');
  await alice.page.route(`${origin}/__bench/envelope.js`, (route) =>
    route.fulfill({ status: 200, contentType: 'text/javascript', body: benchModule }),
  );
  await alice.page.evaluate(() => import('/__bench/envelope.js'));
  const r = await alice.page.evaluate(
    (args) => globalThis.envelopeBench(args),
    { token: alice.token, userId: alice.id, password: PASSWORD, peerId: bob.id, n: N, runs: RUNS },
  );
  console.log(`sign-in key set-up (fetch and unwrap the stored key): median ${ms(median(r.signIn))}, best ${ms(Math.min(...r.signIn))} over ${RUNS}`);
  console.log(`first key set-up (generate, wrap, publish): median ${ms(median(r.first))}, best ${ms(Math.min(...r.first))} over ${RUNS}`);
  console.log(`envelopes sealed one by one: ${N} in ${ms(r.sealMs)} = ${perSecond(N, r.sealMs)}`);
  console.log(`envelopes opened one by one: ${N} in ${ms(r.oneByOneMs)} = ${perSecond(N, r.oneByOneMs)}`);
  console.log(`envelopes opened together: ${N} in ${ms(r.batchMs)} = ${perSecond(N, r.batchMs)}`);
} finally {
  await browser.close();
  await service.stop();
  rmSync(work, { recursive: true, force: true });
}
