// Developer's tool, not a figure: a CPU profile of opening a direct conversation of many sealed messages from the
// home screen, printed as a timeline in 25 ms steps from the change of route (self time of the busiest functions
// in each step, `(idle)` where the page waited) with the requests the opening made. Build the client unminified
// for readable names:
//   cd client && npx vite build --minify false --outDir /tmp/dist-prof
//   PROFILE_CLIENT=/tmp/dist-prof node bench/client/profile-open.mjs      (HISTORY=10000 RUNS=3 by default)
import { loadavg } from 'node:os';
import { startDevService } from '../devService.mjs';
import { launchChromium, readerPage, sealedConversation } from '../sealedConversation.mjs';

const HISTORY = Number(process.env.HISTORY ?? 10000);
const RUNS = Number(process.env.RUNS ?? 3);
const STEP_MS = 25;

const service = await startDevService();
try {
  const conversation = await sealedConversation(service.origin, HISTORY, (i) => `Сообщение номер ${i}: немного текста, чтобы строка была похожа на настоящую`);
  const browser = await launchChromium();
  try {
    for (let run = 0; run < RUNS; run++) {
      const { context, page } = await readerPage(browser, service.origin, conversation, `Сообщение номер ${HISTORY - 1}`, [], process.env.PROFILE_CLIENT ?? null);
      const cdp = await context.newCDPSession(page);
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
      await cdp.send('Profiler.start');
      const r = await page.evaluate(
        ([peerId, last]) =>
          new Promise((resolve) => {
            performance.clearResourceTimings();
            // A named function that spins a little marks the start in the profile.
            (function openStartMark() {
              const until = performance.now() + 3;
              while (performance.now() < until);
            })();
            const start = performance.now();
            location.hash = `#/messages/${peerId}`;
            const look = () => {
              if (![...document.querySelectorAll('[data-testid="message"]')].some((b) => b.textContent.includes(last))) return requestAnimationFrame(look);
              requestAnimationFrame(() => {
                const ms = performance.now() - start;
                const requests = performance
                  .getEntriesByType('resource')
                  .filter((e) => !e.name.includes('/socket.io/'))
                  .map((e) => `${e.name.replace(location.origin, '').slice(0, 70)}: ${(e.startTime - start).toFixed(0)}–${(e.responseEnd - start).toFixed(0)} ms`);
                resolve({ ms, requests });
              });
            };
            look();
          }),
        [conversation.peer.user.id, `Сообщение номер ${HISTORY - 1}:`],
      );
      const { profile } = await cdp.send('Profiler.stop');
      console.log(`run ${run}: first paint of the newest message after ${r.ms.toFixed(0)} ms (load ${loadavg()[0].toFixed(2)})`);
      for (const line of r.requests) console.log(`  request ${line}`);
      const byId = new Map(profile.nodes.map((n) => [n.id, n]));
      const steps = new Map();
      let t = profile.startTime;
      let t0 = null;
      profile.samples.forEach((id, i) => {
        const dt = profile.timeDeltas[i] ?? 0;
        t += dt;
        const f = byId.get(id).callFrame;
        if (f.functionName === 'openStartMark') return void (t0 ??= t);
        if (t0 === null || (t - t0) / 1000 > r.ms + STEP_MS) return;
        const step = Math.floor((t - t0) / 1000 / STEP_MS) * STEP_MS;
        const key = `${f.functionName || '(anon)'} ${f.url.split('/').pop()}:${f.lineNumber}`;
        const m = steps.get(step) ?? new Map();
        steps.set(step, m);
        m.set(key, (m.get(key) ?? 0) + dt / 1000);
      });
      for (const [step, m] of [...steps].sort((a, b) => a[0] - b[0])) {
        const top = [...m].sort((a, b) => b[1] - a[1]).slice(0, 5);
        console.log(`  @${String(step).padStart(4)} ms  ${top.map(([k, ms]) => `${k} ${ms.toFixed(1)}`).join(' | ')}`);
      }
      await context.close();
    }
  } finally {
    await browser.close();
    conversation.close();
  }
} finally {
  await service.stop();
}
