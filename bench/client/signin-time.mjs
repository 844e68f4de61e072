// Time from navigation to the sign-in screen in headless Chromium against a real development service.
// Run after building the client and the service.
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { root, startDevService } from '../devService.mjs';

const require = createRequire(join(root, 'e2e/package.json'));
const { chromium } = require('@playwright/test');
const runs = Number(process.env.RUNS ?? 10);

const service = await startDevService();
const { origin } = service;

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
  await service.stop();
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(`navigation to sign-in screen: median ${median.toFixed(0)} ms, best ${times[0].toFixed(0)} ms, worst ${times[times.length - 1].toFixed(0)} ms over ${runs} cold contexts`);
