#!/usr/bin/env node
// Direct messages through the development service: acknowledged sends per second and the delay until the
// recipient's echo arrives. Starts the built service (service/dist) on a loopback port with a temporary
// data folder; run `npm --prefix service run build` first. Usage: node bench/service/realtime-throughput.mjs [COUNT]
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { root, startDevService } from '../devService.mjs';

const require = createRequire(join(root, 'service', 'package.json'));
const { io } = require('socket.io-client');
const count = Math.min(Number(process.argv[2] ?? 2000), 20000);

const service = await startDevService();
const url = service.origin;

async function account(name) {
  const res = await fetch(`${url}/auth/register`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username: name, password: 'bench-pass' }),
  });
  return res.json();
}
const connect = (token) =>
  new Promise((resolve, reject) => {
    const s = io(url, { auth: { token }, transports: ['websocket'], reconnection: false });
    s.once('connect', () => resolve(s));
    s.once('connect_error', reject);
  });

try {
  const a = await account('bench_a');
  const b = await account('bench_b');
  const sa = await connect(a.token);
  const sb = await connect(b.token);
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
  const pct = (p) => delays[Math.min(delays.length - 1, Math.floor((p / 100) * delays.length))].toFixed(2);
  console.log(`dm_send, one at a time: ${count} messages in ${seconds.toFixed(2)} s = ${(count / seconds).toFixed(0)} acknowledged sends/s`);
  console.log(`recipient echo delay: p50 ${pct(50)} ms, p95 ${pct(95)} ms, max ${pct(100)} ms`);

  const t0 = performance.now();
  const page = await fetch(`${url}/dm/${a.user.id}/messages?limit=50`, { headers: { Authorization: `Bearer ${b.token}` } });
  await page.json();
  console.log(`newest history page of 50 out of ${count}: ${(performance.now() - t0).toFixed(2)} ms`);
  sa.close();
  sb.close();
} finally {
  await service.stop();
}
