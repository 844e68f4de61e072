// The page bridge script in Chromium (Debian's, through Playwright), with each engine's transport adapter
// over a stand-in of that engine's page API: WebKit's promise-returning message handler, and WebView2's
// postMessage whose replies come back as message events, in any order, matched by id.
// Usage: node bridge_chromium.mjs; prints one line per case and exits non-zero when one fails.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '../../..');
const { chromium } = createRequire(join(root, 'e2e/package.json'))('@playwright/test');
const read = (name) => readFileSync(join(root, 'host/core/bridge', name), 'utf8');
// Joined as the host joins them (core/bridge_script.cpp).
const pageScript = (adapter) => `${read('bridge.js')}(\n${read(adapter)});\n`;

// Stand-ins keep every posted text in window.__posted; window.__answer(text) answers like the host.
const webkitStandIn = `
  window.__posted = []; const waiting = [];
  window.__answer = (text) => { const id = JSON.parse(text).id; const i = waiting.findIndex((w) => w.id === id);
    if (i >= 0) waiting.splice(i, 1)[0].resolve(text); };
  window.webkit = { messageHandlers: { quillon: { postMessage: (text) => new Promise((resolve) => {
    window.__posted.push(text); waiting.push({ id: JSON.parse(text).id, resolve }); }) } } };`;
const webview2StandIn = `
  window.__posted = []; const target = new EventTarget();
  window.__answer = (text) => { const e = new Event('message'); e.data = text; target.dispatchEvent(e); };
  window.chrome = { webview: { postMessage: (text) => { window.__posted.push(text); },
    addEventListener: (type, f) => target.addEventListener(type, f) } };`;

const cases = {
  'replies arriving out of order settle their own calls': async (page) =>
    page.evaluate(async () => {
      const a = window.__QUILLON__.invoke('secure_encrypt', { plaintext: 'x' });
      const b = window.__QUILLON__.invoke('plugin:app|version');
      const [first, second] = window.__posted.map((t) => JSON.parse(t));
      window.__answer(JSON.stringify({ id: 999, ok: true, value: 'stray' }));
      window.__answer(JSON.stringify({ id: second.id, ok: true, value: '1.8.0' }));
      window.__answer(JSON.stringify({ id: first.id, ok: false, error: 'DPAPI encrypt: x (0x0000000D)' }));
      const error = await a.then(() => 'resolved', (e) => e);
      return [first.cmd, first.args, second.args, await b, error];
    }),
  'channels deliver in order until closed and travel as handles': async (page) =>
    page.evaluate(() => {
      const seen = [];
      const channel = new window.__QUILLON__.Channel((m) => seen.push(m));
      window.__QUILLON__.invoke('plugin:updater|download', { rid: 1, onEvent: channel });
      const sent = JSON.parse(window.__posted[0]).args.onEvent;
      for (let i = 0; i < 3; i++) window.__QUILLON_DELIVER__(channel.id, { event: 'Progress', i });
      channel.close();
      window.__QUILLON_DELIVER__(channel.id, { event: 'late' });
      return [sent, seen.map((m) => m.i)];
    }),
  'the marker and the bridge cannot be replaced by the page': async (page) =>
    page.evaluate(() => {
      'use strict';
      const attempts = [() => { window.isQuillon = false; }, () => { window.__QUILLON__ = {}; },
        () => { window.__QUILLON__.invoke = null; }, () => { delete window.isQuillon; }];
      const refused = attempts.map((f) => { try { f(); return false; } catch { return true; } });
      return [window.isQuillon, typeof window.__QUILLON__.invoke, refused];
    }),
  'a page that replaces the engine object later does not divert calls': async (page) =>
    page.evaluate(() => {
      if (window.chrome?.webview) window.chrome.webview.postMessage = () => { throw new Error('diverted'); };
      if (window.webkit) window.webkit.messageHandlers.quillon.postMessage = () => { throw new Error('diverted'); };
      window.__QUILLON__.invoke('plugin:app|version');
      return window.__posted.length;
    }),
  'arguments that cannot be sent are refused before sending': async (page) =>
    page.evaluate(async () => {
      const cyclic = {};
      cyclic.self = cyclic;
      const error = await window.__QUILLON__.invoke('x', cyclic).then(() => 'resolved', (e) => typeof e);
      return [error, window.__posted.length];
    }),
};

const expected = {
  'replies arriving out of order settle their own calls': ['secure_encrypt', { plaintext: 'x' }, {}, '1.8.0',
    'DPAPI encrypt: x (0x0000000D)'],
  'channels deliver in order until closed and travel as handles': [{ __quillonChannel: 1 }, [0, 1, 2]],
  'the marker and the bridge cannot be replaced by the page': [true, 'function', [true, true, true, true]],
  'a page that replaces the engine object later does not divert calls': 1,
  'arguments that cannot be sent are refused before sending': ['string', 0],
};

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync'],
});
let failed = 0;
try {
  for (const [engine, standIn, adapter] of [['WebKit', webkitStandIn, 'transport_webkit.js'],
    ['WebView2', webview2StandIn, 'transport_webview2.js']]) {
    for (const [name, run] of Object.entries(cases)) {
      const page = await browser.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      await page.addInitScript({ content: standIn + pageScript(adapter) });
      await page.goto('data:text/html,<title>bridge</title>');
      const got = await run(page);
      const ok = JSON.stringify(got) === JSON.stringify(expected[name]) && errors.length === 0;
      if (!ok) failed++;
      console.log(`${ok ? 'ok' : 'FAIL'}: ${engine}: ${name}${ok ? '' : ` — got ${JSON.stringify(got)} ${errors}`}`);
      await page.close();
    }
  }
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
