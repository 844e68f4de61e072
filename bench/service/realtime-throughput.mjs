#!/usr/bin/env node
// Direct messages through the development service: acknowledged sends per second and the delay until the
// recipient's echo arrives, once with commits synced to disk (synchronous=FULL, what the service runs with)
// and once with NORMAL, to show what durability costs. Starts the built service (service/dist) on a loopback
// port with a temporary data folder; run `npm --prefix service run build` first.
// Usage: node bench/service/realtime-throughput.mjs [COUNT]
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { root, startDevService } from '../devService.mjs';
import { printLoadBeforeAndAfter } from '../loadAverage.mjs';

printLoadBeforeAndAfter();

const require = createRequire(join(root, 'service', 'package.json'));
const { io } = require('socket.io-client');
const count = Math.min(Number(process.argv[2] ?? 2000), 20000);

async function account(url, name) {
  const res = await fetch(`${url}/auth/register`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username: name, password: 'bench-pass' }),
  });
  return res.json();
}
const connect = (url, token) =>
  new Promise((resolve, reject) => {
    const s = io(url, { auth: { token }, transports: ['websocket'], reconnection: false });
    s.once('connect', () => resolve(s));
    s.once('connect_error', reject);
  });

/** Sends `count` messages one at a time and prints the figures of one durability setting. */
async function measure(durability) {
  const service = await startDevService(['--durability', durability]);
  const url = service.origin;
  try {
    const a = await account(url, 'bench_a');
    const b = await account(url, 'bench_b');
    const sa = await connect(url, a.token);
    const sb = await connect(url, b.token);
    const sentAt = new Map();
    const delays = [];
    sb.on('dm_message', (m) => {
      const t = sentAt.get(m.clientId);
      if (t !== undefined) delays.push(performance.now() - t);
    });

    const content = 'e2e:v1:' + 'A'.repeat(120);
    const start = performance.now();
    for (let i = 0; i < count; i++) {
      const clientId = `dm:${Date.now()}:${i.toString(36).padStart(8, '0')}`;
      sentAt.set(clientId, performance.now());
      const answer = await sa.timeout(15000).emitWithAck('dm_send', { clientId, recipientId: b.user.id, content });
      if (!answer.ok) throw new Error(answer.error);
    }
    const seconds = (performance.now() - start) / 1000;
    while (delays.length < count) await new Promise((r) => setTimeout(r, 10));
    delays.sort((x, y) => x - y);
    const pct = (p) => delays[Math.min(delays.length - 1, Math.floor((p / 100) * delays.length))];
    const rate = count / seconds;
    console.log(`[synchronous=${durability.toUpperCase()}] dm_send, one at a time: ${count} messages in ${seconds.toFixed(2)} s = ${rate.toFixed(0)} acknowledged sends/s`);
    console.log(`[synchronous=${durability.toUpperCase()}] recipient echo delay: p50 ${pct(50).toFixed(2)} ms, p95 ${pct(95).toFixed(2)} ms, max ${pct(100).toFixed(2)} ms`);

    const t0 = performance.now();
    const page = await fetch(`${url}/dm/${a.user.id}/messages?limit=50`, { headers: { Authorization: `Bearer ${b.token}` } });
    await page.json();
    console.log(`[synchronous=${durability.toUpperCase()}] newest history page of 50 out of ${count}: ${(performance.now() - t0).toFixed(2)} ms`);
    sa.close();
    sb.close();
    return { rate, p50: pct(50) };
  } finally {
    await service.stop();
  }
}

const full = await measure('full');
const normal = await measure('normal');
console.log(
  `cost of synchronous=FULL: ${((1 - full.rate / normal.rate) * 100).toFixed(0)} % fewer acknowledged sends/s ` +
    `(${full.rate.toFixed(0)} against ${normal.rate.toFixed(0)}), echo p50 +${(full.p50 - normal.p50).toFixed(2)} ms`,
);
