// From accepting a call to the first decoded remote audio, in two headless Chromium pages of the built client
// against a real development service on loopback. Goal: at most 500 ms median.
//
// Run: node bench/client/call-setup.mjs     (after building the client and the service; RUNS=9 to change the count)
// Each run: Anna calls Boris from their conversation, Boris presses "Принять"; the time runs from that click
// (taken in Boris's page) until Boris's peer connection reports its first audio samples received from Anna
// (inbound RTP audio with samples, read every 10 ms). Then Boris hangs up and both return to idle.
// The fake microphones play a steady tone: the figure is the connection's, not the wait for Chromium's default
// fake sound (a short beep each second) to open the caller's voice gate.
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { root, startDevService } from '../devService.mjs';

const { chromium } = createRequire(join(root, 'e2e/package.json'))('@playwright/test');
const RUNS = Number(process.env.RUNS ?? 7);
const PASSWORD = 'bench-pass-1';

async function post(origin, path, body, token) {
  const res = await fetch(origin + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${path}: ${res.status} ${await res.text()}`);
  return res.json();
}

// Runs in Boris's page before the client: keeps every peer connection, and times the accept click to the
// first audio samples received.
function probe() {
  const pcs = [];
  const Original = RTCPeerConnection;
  window.RTCPeerConnection = class extends Original {
    constructor(...args) {
      super(...args);
      pcs.push(this);
    }
  };
  const state = { acceptedAt: 0, firstAudio: 0 };
  window.__callBench = state;
  document.addEventListener(
    'click',
    (e) => {
      if (e.target instanceof Element && e.target.closest('button')?.textContent?.includes('Принять')) {
        state.acceptedAt = performance.now();
        state.firstAudio = 0;
        const tick = async () => {
          for (const pc of pcs) {
            if (pc.connectionState === 'closed') continue;
            const stats = await pc.getStats().catch(() => null);
            for (const s of stats?.values() ?? []) {
              if (s.type === 'inbound-rtp' && s.kind === 'audio' && (s.totalSamplesReceived ?? 0) > 0 && !state.firstAudio) {
                state.firstAudio = performance.now();
              }
            }
          }
          if (!state.firstAudio) setTimeout(tick, 10);
        };
        setTimeout(tick, 0);
      }
    },
    true,
  );
}

/** A 10 s, 440 Hz tone at half scale as 48 kHz mono PCM; Chromium loops it as the fake microphone. */
function steadyTone() {
  const rate = 48_000;
  const data = Buffer.alloc(rate * 10 * 2);
  for (let i = 0; i < rate * 10; i++) data.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * 16_000), i * 2);
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  const file = join(tmpdir(), `solmarek-bench-tone-${process.pid}.wav`);
  writeFileSync(file, Buffer.concat([head, data]));
  return file;
}

const service = await startDevService();
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream', '--autoplay-policy=no-user-gesture-required', '--disable-gpu', `--use-file-for-fake-audio-capture=${steadyTone()}`],
});
try {
  const people = [];
  for (const name of ['anna', 'boris']) {
    const username = `${name}${Date.now().toString(36)}`;
    const { token, user } = await post(service.origin, '/auth/register', { username, password: PASSWORD });
    const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
    const page = await context.newPage();
    if (name === 'boris') await page.addInitScript(probe);
    await page.goto(service.origin + '/favicon.svg');
    await page.evaluate((t) => localStorage.setItem('token', t), token);
    people.push({ username, token, id: user.id, page });
  }
  const [anna, boris] = people;
  await post(service.origin, '/friends/requests', { username: boris.username }, anna.token);
  await post(service.origin, '/friends/requests', { username: anna.username }, boris.token);
  for (const p of people) {
    await p.page.goto(service.origin + '/');
    await p.page.locator('.shell[data-connected="true"]').waitFor();
  }
  await anna.page.goto(`${service.origin}/#/messages/${boris.id}`);

  const load = () => loadavg().map((n) => n.toFixed(2)).join(' ');
  console.log(`load average before: ${load()}`);
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    await anna.page.getByRole('button', { name: 'Позвонить', exact: true }).first().click();
    const accept = boris.page.getByRole('dialog', { name: 'Входящий звонок' }).getByRole('button', { name: 'Принять' });
    await accept.click();
    await boris.page.waitForFunction(() => window.__callBench.firstAudio > 0, null, { timeout: 30_000 });
    times.push(await boris.page.evaluate(() => window.__callBench.firstAudio - window.__callBench.acceptedAt));
    // Answering opens the call screen; the call bar shows only once it is collapsed.
    const view = '[data-testid="call-screen"], [data-testid="call-bar"]';
    await boris.page.locator(view).getByRole('button', { name: /^Завершить( звонок)?$/ }).click();
    await anna.page.locator(view).waitFor({ state: 'detached' });
    await boris.page.locator(view).waitFor({ state: 'detached' });
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(`call set-up, accept to first remote audio: median ${median.toFixed(0)} ms over ${RUNS} calls (min ${times[0].toFixed(0)}, max ${times.at(-1).toFixed(0)}); goal ≤ 500 ms`);
  console.log(`load average after: ${load()}`);
} finally {
  await browser.close();
  await service.stop();
}
