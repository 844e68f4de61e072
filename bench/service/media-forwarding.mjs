// The media server with four participants publishing microphone and camera: the service's CPU share and
// the forwarding delay inside the server. Goals: at most 25 % of one core, at most 5 ms median delay.
//
// Run: node bench/service/media-forwarding.mjs    (after building the client and the service;
//      SECONDS=10 WIDTH=320 HEIGHT=240 FPS=15 to change the window and the camera)
// Four headless Chromium pages (fake camera and microphone) each run the client's media transport, bundled
// from client/calls/transport with the browser tests' harness, against the real development service.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { root, startDevService } from '../devService.mjs';
import { printLoadBeforeAndAfter } from '../loadAverage.mjs';

printLoadBeforeAndAfter();

const { chromium } = createRequire(join(root, 'e2e/package.json'))('@playwright/test');
const esbuild = createRequire(join(root, 'client/package.json'))('esbuild');
const SECONDS = Number(process.env.SECONDS ?? 10);
const video = {
  width: { ideal: Number(process.env.WIDTH ?? 320) },
  height: { ideal: Number(process.env.HEIGHT ?? 240) },
  frameRate: { ideal: Number(process.env.FPS ?? 15), max: Number(process.env.FPS ?? 15) },
};
const PARTICIPANTS = 4;
const CLOCK_TICKS = 100; // USER_HZ on Linux

const service = await startDevService(['--media-stats', '1']);
const statLines = [];
service.child.stdout.on('data', (d) => {
  for (const line of String(d).split('\n')) if (line.startsWith('media forwarding:')) statLines.push(line);
});

async function call(method, path, token, body) {
  const res = await fetch(service.origin + path, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await res.json();
  if (!res.ok) throw new Error(`${method} ${path}: ${answer.error}`);
  return answer;
}

const cpuTicks = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(fields[11]) + Number(fields[12]); // utime + stime
};

const built = await esbuild.build({
  entryPoints: [join(root, 'e2e/support/transport/harness.ts')],
  bundle: true,
  format: 'esm',
  target: 'es2022',
  write: false,
  logLevel: 'silent',
});
const harnessCode = built.outputFiles[0].text;
// A loopback page of its own origin carries the harness, as in the browser tests.
const site = createServer((req, res) => {
  if (req.url === '/harness.js') return res.writeHead(200, { 'Content-Type': 'text/javascript' }).end(harnessCode);
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end('<!doctype html><meta charset="utf-8"><body><script type="module" src="/harness.js"></script></body>');
});
await new Promise((ok) => site.listen(0, '127.0.0.1', ok));
const siteOrigin = `http://127.0.0.1:${site.address().port}`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: [
    '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream', '--allow-loopback-in-peer-connection',
    '--autoplay-policy=no-user-gesture-required',
  ],
});
try {
  const people = [];
  for (let i = 0; i < PARTICIPANTS; i++) {
    const { token, user } = await call('POST', '/auth/register', undefined, { username: `bench${i}`, password: 'secret1', displayName: '' });
    people.push({ token, id: user.id, username: `bench${i}` });
  }
  for (const p of people.slice(1)) {
    await call('POST', '/friends/requests', people[0].token, { username: p.username });
    await call('POST', '/friends/requests', p.token, { username: people[0].username });
  }
  const group = await call('POST', '/group-dms', people[0].token, { name: 'Бенчмарк', memberIds: people.slice(1).map((p) => p.id) });
  const room = `dmcall:group:${group.group?.id ?? group.id}`;

  const pages = [];
  for (const p of people) {
    const page = await (await browser.newContext()).newPage();
    await page.goto(siteOrigin + '/');
    await page.waitForFunction(() => 'harness' in window);
    await page.evaluate(([o, v]) => {
      window.harness.service = o;
      window.harness.video = v;
    }, [service.origin, video]);
    // On a machine busy with other work a first connection may miss its 15 s; a new session is asked for.
    for (let attempt = 1; ; attempt++) {
      try {
        await page.evaluate(([t, r]) => window.harness.join(t, r), [p.token, room]);
        break;
      } catch (err) {
        if (attempt === 3) throw err;
        console.error(`${p.username}: ${err.message.split('\n')[0]}; trying again`);
      }
    }
    await page.evaluate(() => window.harness.camera(true));
    pages.push(page);
  }
  // Every page shows a moving picture from each of the three others before the window opens.
  for (const page of pages) {
    const waited = page.waitForFunction(
      (n) => {
        const v = window.harness.remoteVideos();
        return v.length === n && v.every((x) => x.frames > 10);
      },
      PARTICIPANTS - 1,
      { timeout: 60_000, polling: 500 },
    );
    await waited.catch(async (err) => {
      for (const p of pages) console.error(JSON.stringify(await p.evaluate(() => ({ videos: window.harness.remoteVideos(), names: window.harness.participants.map((x) => x.username), errors: window.harness.errors, disconnects: window.harness.disconnects }))));
      throw err;
    });
  }

  statLines.length = 0;
  const ticks0 = cpuTicks(service.child.pid);
  const t0 = process.hrtime.bigint();
  await new Promise((r) => setTimeout(r, SECONDS * 1000));
  const ticks1 = cpuTicks(service.child.pid);
  const wallS = Number(process.hrtime.bigint() - t0) / 1e9;
  const lines = statLines.slice(0, Math.floor(SECONDS));

  const parsed = lines.map((l) => /(\d+) packets, median ([\d.]+) ms, p95 ([\d.]+) ms/.exec(l)).filter(Boolean);
  const packets = parsed.reduce((a, m) => a + Number(m[1]), 0);
  const medians = parsed.map((m) => Number(m[2])).sort((a, b) => a - b);
  const p95s = parsed.map((m) => Number(m[3])).sort((a, b) => a - b);
  const cpu = ((ticks1 - ticks0) / CLOCK_TICKS / wallS) * 100;
  const mid = (xs) => (xs.length ? xs[Math.floor(xs.length / 2)] : NaN);
  console.log(`media server, ${PARTICIPANTS} participants publishing microphone and camera (${video.width.ideal}x${video.height.ideal} @ ${video.frameRate.ideal} fps), ${wallS.toFixed(1)} s:`);
  console.log(`  service CPU: ${cpu.toFixed(1)} % of one core (goal ≤ 25 %)`);
  console.log(`  forwarded: ${packets} packets (${Math.round(packets / wallS)} per second to ${PARTICIPANTS - 1} subscribers each)`);
  console.log(`  forwarding delay inside the server: median ${mid(medians).toFixed(3)} ms (goal ≤ 5 ms), p95 ${mid(p95s).toFixed(3)} ms (per-second medians of ${parsed.length} periods)`);
} finally {
  await browser.close();
  await service.stop();
  site.closeAllConnections();
  site.close();
}
