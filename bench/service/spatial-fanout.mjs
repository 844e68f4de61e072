#!/usr/bin/env node
// The spatial room's fan-out: PEOPLE members of one community stand in its spatial room and each moves at the
// rate the service lets through (one position per 50 ms); every move goes to the other PEOPLE − 1. Prints the
// service's CPU share of one core over the window and the delay from a move's emit to its arrival at each other
// participant (p50, p95, max), on loopback. Goals: under 25 % of one core, p95 within 50 ms.
// The clients run in this process and speak the realtime protocol over bare WebSockets (Engine.IO 4 and Socket.IO 5
// frames), reading only the frames they measure, so that the benchmark's own work stays small beside the service's;
// on a busy machine it still shows in the delay.
//
// Run: node bench/service/spatial-fanout.mjs    (after `npm --prefix service run build`;
//      PEOPLE=50 SECONDS=10 GAP_MS=50 to change the load)
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { root, startDevService } from '../devService.mjs';
import { printLoadBeforeAndAfter } from '../loadAverage.mjs';

const require = createRequire(join(root, 'service', 'package.json'));
const WebSocket = require('ws');
const PEOPLE = Number(process.env.PEOPLE ?? 50);
const SECONDS = Number(process.env.SECONDS ?? 10);
const GAP_MS = Number(process.env.GAP_MS ?? 50);
const CLOCK_TICKS = 100; // USER_HZ on Linux

const cpuTicks = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(fields[11]) + Number(fields[12]); // utime + stime
};

/** Write system calls of a process so far: each burst should reach each person in one. */
const writeCalls = (pid) => Number(/syscw: (\d+)/.exec(readFileSync(`/proc/${pid}/io`, 'utf8'))[1]);

printLoadBeforeAndAfter();
const service = await startDevService();
const origin = service.origin;

async function call(method, path, token, body) {
  const res = await fetch(origin + path, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await res.json();
  if (!res.ok) throw new Error(`${method} ${path}: ${answer.error}`);
  return answer;
}
/**
 * A realtime client on a bare WebSocket: answers the service's pings, emits events, waits for one acknowledgement
 * at a time, and hands every other event frame (its text) to `onEvent`.
 */
function connect(token, onEvent) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`${origin.replace('http', 'ws')}/socket.io/?EIO=4&transport=websocket`);
    let waiting = null;
    const client = {
      emit: (name, payload) => ws.send(`42${JSON.stringify([name, payload])}`),
      request: (name, payload) =>
        new Promise((ok) => {
          waiting = ok;
          ws.send(`421${JSON.stringify([name, payload])}`);
        }),
      close: () => ws.close(),
    };
    ws.on('message', (data) => {
      // Event frames ("42…") of a client that does not read them are only counted, never decoded.
      if (!onEvent.reads && data.length > 2 && data[0] === 0x34 && data[1] === 0x32) return onEvent(null);
      const text = data.toString();
      if (text === '2') return ws.send('3');
      if (text.startsWith('0{')) return ws.send(`40${JSON.stringify({ token })}`);
      if (text.startsWith('40')) return resolve(client);
      if (text.startsWith('44')) return reject(new Error(text));
      if (text.startsWith('431') && waiting) {
        const ok = waiting;
        waiting = null;
        return ok(JSON.parse(text.slice(3))[0]);
      }
      if (text.startsWith('42')) onEvent(text);
    });
    ws.once('error', reject);
  });
}

const sockets = [];
try {
  const people = [];
  for (let i = 0; i < PEOPLE; i++) {
    const { token, user } = await call('POST', '/auth/register', undefined, { username: `walker${i}`, password: 'bench-pass' });
    people.push({ token, id: user.id });
  }
  const { server } = await call('POST', '/servers', people[0].token, { name: 'Пространство' });
  const { code } = await call('POST', `/servers/${server.id}/invites`, people[0].token, {});
  for (const p of people.slice(1)) await call('POST', `/invites/${code}/join`, p.token, {});
  const room = `spatial:${server.id}`;

  // When each position was emitted, by mover and place; every place a mover takes in the window is its own.
  const sentAt = new Map();
  const delays = [];
  let measuring = false;
  let delivered = 0;
  for (const [i, p] of people.entries()) {
    // Every client counts what reaches it; one in five also reads the frame for its delay.
    const reads = i % 5 === 0;
    const onEvent = (text) => {
      if (!measuring || (text !== null && !text.startsWith('42["spatial_moved"'))) return;
      delivered++;
      if (!reads) return;
      const { userId, x, y } = JSON.parse(text.slice(2))[1];
      const t = sentAt.get(`${userId}:${x}:${y}`);
      if (t !== undefined) delays.push(performance.now() - t);
    };
    onEvent.reads = reads;
    const s = await connect(p.token, onEvent);
    sockets.push(s);
    const answer = await s.request('spatial_join', { room, x: 0.5, y: 0.5 });
    if (!answer.ok) throw new Error(answer.error);
  }

  // Each mover walks its own row at its own phase within the gap, so the moves spread over time as people's do.
  let step = 0;
  let emitted = 0;
  const timers = people.map((p, i) =>
    setTimeout(() => {
      const tick = () => {
        const x = ((step++ % 997) + 1) / 1000;
        const y = (i + 1) / (PEOPLE + 2);
        sentAt.set(`${p.id}:${x}:${y}`, performance.now());
        sockets[i].emit('spatial_move', { x, y });
        if (measuring) emitted++;
      };
      tick();
      timers[i] = setInterval(tick, GAP_MS);
    }, (i * GAP_MS) / PEOPLE),
  );

  await new Promise((r) => setTimeout(r, 1000)); // settle
  measuring = true;
  const ticks0 = cpuTicks(service.child.pid);
  const writes0 = writeCalls(service.child.pid);
  const t0 = performance.now();
  await new Promise((r) => setTimeout(r, SECONDS * 1000));
  const seconds = (performance.now() - t0) / 1000;
  const ticks1 = cpuTicks(service.child.pid);
  const writes1 = writeCalls(service.child.pid);
  measuring = false;
  for (const t of timers) {
    clearTimeout(t);
    clearInterval(t);
  }

  delays.sort((a, b) => a - b);
  const pct = (q) => delays[Math.min(delays.length - 1, Math.floor(q * delays.length))] ?? NaN;
  const cpu = ((ticks1 - ticks0) / CLOCK_TICKS / seconds) * 100;
  const expected = emitted * (PEOPLE - 1);
  console.log(`${PEOPLE} participants, one move per ${GAP_MS} ms each, ${seconds.toFixed(1)} s: ${delivered} positions delivered for ${expected} sent to others (${emitted} moves emitted, ${(((emitted / seconds / PEOPLE) * GAP_MS) / 10).toFixed(0)} % of the full rate; moves closer than the gap are folded into one), ${delays.length} timed`);
  console.log(`service CPU: ${cpu.toFixed(1)} % of one core (goal < 25 %); ${((writes1 - writes0) / seconds).toFixed(0)} socket writes per second`);
  console.log(`position delivery: p50 ${pct(0.5).toFixed(2)} ms, p95 ${pct(0.95).toFixed(2)} ms, max ${pct(1).toFixed(2)} ms (goal p95 ≤ 50 ms)`);
} finally {
  for (const s of sockets) s.close();
  await service.stop();
}
