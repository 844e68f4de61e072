// Time from navigation to the home screen for a user with 200 conversations and 20 communities, in headless
// Chromium against a real development service. The 200 peers register and write for real; the service has
// no communities yet, so the bench answers /servers and their discussions with 20 made-up communities.
// Run after building the client and the service: node bench/client/home-time.mjs
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { root, startDevService } from '../devService.mjs';

const require = createRequire(join(root, 'e2e/package.json'));
const { chromium } = require('@playwright/test');
const { io } = require('socket.io-client');
const PEERS = Number(process.env.PEERS ?? 200);
const COMMUNITIES = 20;
const RUNS = Number(process.env.RUNS ?? 5);

const service = await startDevService();
const { origin } = service;

async function registerUser(username) {
  const r = await fetch(`${origin}/auth/register`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ username, password: 'secret1', displayName: '' }) });
  return r.json();
}

try {
  const me = await registerUser('benchhome');
  const t0 = performance.now();
  for (let i = 0; i < PEERS; i++) {
    const peer = await registerUser(`peer${i}`);
    const socket = io(origin, { auth: { token: peer.token }, transports: ['websocket'] });
    await socket.timeout(10000).emitWithAck('dm_send', { clientId: `dm:bench-${i}`, recipientId: me.user.id, content: `Сообщение номер ${i}` });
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

  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'] });
  const times = [];
  try {
    for (let run = 0; run < RUNS; run++) {
      const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
      await context.addInitScript((token) => localStorage.setItem('token', token), me.token);
      await context.route(`${origin}/servers`, (route) => route.fulfill({ json: { servers: communities } }));
      await context.route(/\/servers\/c\d+\/discussions$/, (route) => route.fulfill({ json: { discussions: [] } }));
      const page = await context.newPage();
      const start = performance.now();
      await page.goto(origin + '/');
      await page.getByTestId('recent-conversations').waitFor();
      await page.getByText(`${COMMUNITIES} сообществ`).waitFor();
      times.push(performance.now() - start);
      await context.close();
    }
  } finally {
    await browser.close();
  }
  times.sort((a, b) => a - b);
  console.log(`navigation to home with ${PEERS} conversations and ${COMMUNITIES} communities: median ${times[Math.floor(times.length / 2)].toFixed(0)} ms, best ${times[0].toFixed(0)} ms, worst ${times[times.length - 1].toFixed(0)} ms over ${RUNS} cold contexts`);
} finally {
  await service.stop();
}
