// Time from navigation to the sign-in screen in headless Chromium against a real development service.
// Run after building the client and the service.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(join(root, 'e2e/package.json'));
const { chromium } = require('@playwright/test');
const runs = Number(process.env.RUNS ?? 10);

const data = mkdtempSync(join(tmpdir(), 'smk-bench-'));
const service = spawn(process.execPath, [join(root, 'service/dist/main.js'), 'serve', '--port', '0', '--data', data, '--client', join(root, 'client/dist')], { stdio: ['ignore', 'pipe', 'inherit'] });
const origin = await new Promise((ok) => {
  let out = '';
  service.stdout.on('data', (d) => {
    out += d;
    const m = /listening on (http:\/\/\S+)/.exec(out);
    if (m) ok(m[1]);
  });
});

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'] });
const times = [];
try {
  for (let i = 0; i < runs; i++) {
    const context = await browser.newContext();
    const page = await context.newPage();
    const t0 = performance.now();
    await page.goto(origin + '/');
    await page.getByText('С возвращением!').waitFor();
    times.push(performance.now() - t0);
    await context.close();
  }
} finally {
  await browser.close();
  service.kill('SIGTERM');
  rmSync(data, { recursive: true, force: true });
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(`navigation to sign-in screen: median ${median.toFixed(0)} ms, best ${times[0].toFixed(0)} ms, worst ${times[times.length - 1].toFixed(0)} ms over ${runs} cold contexts`);
