import { defineConfig } from '@playwright/test';

const results = process.env.SOLMAREK_RESULTS;

export default defineConfig({
  testDir: './tests',
  // Bounds, not waits: several browsers and services share two cores, and a busy machine can take minutes
  // (a sign-up that derives password keys took over 20 s at a load of 70); a passing check never waits for them.
  timeout: 300_000,
  expect: { timeout: 60_000 },
  fullyParallel: false,
  workers: 1,
  retries: 0,
  reporter: results
    ? [['list'], ['json', { outputFile: `${results}/e2e.playwright.json` }]]
    : [['list']],
  use: {
    browserName: 'chromium',
    viewport: { width: 1100, height: 720 },
    locale: 'ru-RU',
    launchOptions: {
      executablePath: '/usr/bin/chromium',
      args: [
        '--no-sandbox',
        // Software rasterization only: headless Chromium has no GPU here, and its GPU paths only cost a process.
        '--disable-gpu',
        '--disable-gpu-compositing',
        '--disable-gpu-rasterization',
        '--disable-accelerated-2d-canvas',
        '--disable-accelerated-video-decode',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
        '--disable-quic',
        '--use-fake-ui-for-media-stream',
        '--use-fake-device-for-media-stream',
        '--allow-loopback-in-peer-connection',
      ],
    },
  },
});
