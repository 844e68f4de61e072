// Headless Chromium driven through a bare DevTools connection that uses only the Target, Page and Runtime domains.
// Playwright enables the Network domain on every page it drives, so the browser reports every request and response
// to the driver as it goes; a user pays none of that. Benchmarks that time the network path measure here.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { root } from './devService.mjs';
import { CHROMIUM_FLAGS } from './sealedConversation.mjs';

const require = createRequire(join(root, 'e2e/package.json'));
const WebSocket = require('ws');

// The flags Playwright's headless launch adds of itself, beside the browser tests' own.
const FLAGS = [...CHROMIUM_FLAGS, '--no-first-run', '--mute-audio', '--hide-scrollbars'];

/** Launches the browser; resolves to `newPage(initScripts)` (each page in a fresh context) and `close()`. */
export async function launchBareChromium() {
  const profile = mkdtempSync(join(tmpdir(), 'smk-bare-chromium-'));
  const child = spawn('/usr/bin/chromium', ['--headless', ...FLAGS, `--user-data-dir=${profile}`, '--remote-debugging-port=0', 'about:blank'], { stdio: ['ignore', 'ignore', 'pipe'] });
  const address = await new Promise((ok, fail) => {
    let err = '';
    child.stderr.on('data', (d) => {
      err += d;
      const m = /DevTools listening on (ws:\/\/\S+)/.exec(err);
      if (m) ok(m[1]);
    });
    child.once('exit', (code) => fail(new Error(`chromium exited with ${code}: ${err.slice(-500)}`)));
  });
  child.stderr.resume();
  const socket = new WebSocket(address, { perMessageDeflate: false, maxPayload: 256 * 1024 * 1024 });
  await new Promise((ok, fail) => (socket.once('open', ok), socket.once('error', fail)));
  let lastId = 0;
  const waiting = new Map();
  const listeners = new Set();
  socket.on('message', (data) => {
    const msg = JSON.parse(String(data));
    if (msg.id !== undefined) {
      const w = waiting.get(msg.id);
      waiting.delete(msg.id);
      if (msg.error) w?.fail(new Error(`${w.method}: ${msg.error.message}`));
      else w?.ok(msg.result);
    } else for (const l of listeners) l(msg);
  });
  const send = (method, params = {}, sessionId) =>
    new Promise((ok, fail) => {
      const id = ++lastId;
      waiting.set(id, { ok, fail, method });
      socket.send(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }));
    });
  const next = (sessionId, method) =>
    new Promise((ok) => {
      const l = (msg) => {
        if (msg.sessionId !== sessionId || msg.method !== method) return;
        listeners.delete(l);
        ok(msg.params);
      };
      listeners.add(l);
    });

  async function newPage(initScripts = []) {
    const { browserContextId } = await send('Target.createBrowserContext', { disposeOnDetach: true });
    const { targetId } = await send('Target.createTarget', { url: 'about:blank', browserContextId });
    const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
    await send('Page.enable', {}, sessionId);
    for (const source of initScripts) await send('Page.addScriptToEvaluateOnNewDocument', { source }, sessionId);
    await send('Page.setDeviceMetricsOverride', { width: 1440, height: 900, deviceScaleFactor: 1, mobile: false }, sessionId);
    return {
      /** Loads `url` and resolves once its load event has fired. */
      async goto(url) {
        const loaded = next(sessionId, 'Page.loadEventFired');
        const { errorText } = await send('Page.navigate', { url }, sessionId);
        if (errorText) throw new Error(`${url}: ${errorText}`);
        await loaded;
      },
      /** Runs `fn(arg)` in the page and resolves to its (awaited, JSON-able) result. */
      async evaluate(fn, arg) {
        const { result, exceptionDetails } = await send('Runtime.evaluate', { expression: `(${fn})(${JSON.stringify(arg)})`, awaitPromise: true, returnByValue: true }, sessionId);
        if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
        return result.value;
      },
      /** A command of the page's session, e.g. of the Profiler domain. */
      send: (method, params) => send(method, params, sessionId),
      close: () => send('Target.disposeBrowserContext', { browserContextId }),
    };
  }

  return {
    newPage,
    /** The browser's process id, for counting its CPU time. */
    pid: child.pid,
    async close() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        // Closed through the connection, the browser ends its helper processes before it exits itself.
        await send('Browser.close').catch(() => child.kill('SIGTERM'));
        await exited;
      }
      socket.close();
      rmSync(profile, { recursive: true, force: true, maxRetries: 10 });
    },
  };
}
