// Developer's tool: where the renderer's thread spends its own time while a direct conversation of many sealed
// messages opens from the home screen (as conversation-time.mjs does), as self time per function summed over RUNS
// cold contexts. Samples that follow a gap longer than GAP_US (the thread waited, or the machine ran something
// else) are left out, so a busy machine does not pour its waits into whatever function ran last. Build the client
// unminified for readable names:
//   cd client && npx vite build --minify false --outDir /tmp/dist-prof
//   PROFILE_CLIENT=/tmp/dist-prof node bench/trace/conversation-open-profile.mjs     (HISTORY=10000 RUNS=5 TOP=40)
// SPLIT=1 also splits each run at the first paint of the newest message: before it and after it.
import { startDevService } from '../devService.mjs';
import { launchChromium, readerPage, sealedConversation } from '../sealedConversation.mjs';
import { loadAverage } from '../loadAverage.mjs';

const HISTORY = Number(process.env.HISTORY ?? 10000);
const RUNS = Number(process.env.RUNS ?? 5);
const TOP = Number(process.env.TOP ?? 40);
const INTERVAL_US = 100;
const GAP_US = Number(process.env.GAP_US ?? 1000);

const service = await startDevService();
try {
  const conversation = await sealedConversation(service.origin, HISTORY, (i) => `Сообщение номер ${i}: немного текста, чтобы строка была похожа на настоящую`);
  const browser = await launchChromium();
  const before = new Map();
  const after = new Map();
  let kept = 0;
  let dropped = 0;
  try {
    for (let run = 0; run < RUNS; run++) {
      const { context, page } = await readerPage(browser, service.origin, conversation, `Сообщение номер ${HISTORY - 1}`, [], process.env.PROFILE_CLIENT ?? null);
      const cdp = await context.newCDPSession(page);
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: INTERVAL_US });
      await cdp.send('Profiler.start');
      const r = await page.evaluate(
        ([peerId, last]) =>
          new Promise((resolve) => {
            (function openStartMark() {
              const until = performance.now() + 2;
              while (performance.now() < until);
            })();
            const start = performance.now();
            location.hash = `#/messages/${peerId}`;
            const look = () => {
              if (![...document.querySelectorAll('[data-testid="message"]')].some((b) => b.textContent.includes(last))) return requestAnimationFrame(look);
              const shown = performance.now() - start;
              requestAnimationFrame(() => {
                (function openEndMark() {
                  const until = performance.now() + 2;
                  while (performance.now() < until);
                })();
                resolve({ ms: performance.now() - start, shown });
              });
            };
            look();
          }),
        [conversation.peer.user.id, `Сообщение номер ${HISTORY - 1}:`],
      );
      const { profile } = await cdp.send('Profiler.stop');
      const byId = new Map(profile.nodes.map((n) => [n.id, n]));
      let t = profile.startTime;
      let phase = 0; // 0 before the start mark, 1 until the paint, 2 after it, 3 after the end mark
      let startAt = null;
      profile.samples.forEach((id, i) => {
        const dt = profile.timeDeltas[i] ?? 0;
        t += dt;
        const f = byId.get(id).callFrame;
        if (f.functionName === 'openStartMark') return void ((phase = 1), (startAt ??= t));
        if (f.functionName === 'openEndMark') return void (phase = 3);
        if (phase === 0 || phase === 3) return;
        if (phase === 1 && (t - startAt) / 1000 > r.shown) phase = 2;
        if (dt > GAP_US || f.functionName === '(idle)') return void (dt > GAP_US && dropped++);
        kept++;
        const key = `${f.functionName || '(anon)'} ${f.url.split('/').pop()}:${f.lineNumber}`;
        const into = process.env.SPLIT && phase === 2 ? after : before;
        into.set(key, (into.get(key) ?? 0) + dt / 1000);
      });
      console.log(`run ${run}: ${r.ms.toFixed(0)} ms (newest message in the page after ${r.shown.toFixed(0)} ms; load ${loadAverage()})`);
      await context.close();
    }
  } finally {
    await browser.close();
    conversation.close();
  }
  const show = (title, m) => {
    const total = [...m.values()].reduce((a, b) => a + b, 0);
    console.log(`\n${title}: ${(total / RUNS).toFixed(1)} ms a run of the thread's own time`);
    for (const [k, v] of [...m].sort((a, b) => b[1] - a[1]).slice(0, TOP)) console.log(`  ${(v / RUNS).toFixed(2).padStart(7)}  ${k}`);
  };
  show(process.env.SPLIT ? 'until the newest message is in the page' : 'open', before);
  if (process.env.SPLIT) show('after it, until the next frame', after);
  console.log(`\n(${kept} samples kept, ${dropped} left out after a gap over ${GAP_US} µs)`);
} finally {
  await service.stop();
}
