// Opening a direct conversation of many sealed messages (from the home screen, as conversation-time.mjs does) under
// a Chromium performance trace, summarised per run: the renderer's main-thread work by kind between the change of
// route and the paint that shows the newest message, in the thread's own time (script, style, layout, paint; with the elements each style
// recalculation touched and the objects each layout laid out), and the slices over MIN_MS in time order.
// Run after building the client and the service:
//   node bench/trace/conversation-open-trace.mjs [DIR ...]
// Each DIR is another build's dist folder measured in turn with the service's own client (named "service");
// RUNS=3 and HISTORY=10000 by default; TRACE_OUT=PREFIX also writes each raw trace as PREFIX-run-build.json.
import { writeFileSync } from 'node:fs';
import { startDevService } from '../devService.mjs';
import { figures, launchChromium, readerPage, sealedConversation } from '../sealedConversation.mjs';
import { loadAverage } from '../loadAverage.mjs';

const HISTORY = Number(process.env.HISTORY ?? 10000);
const RUNS = Number(process.env.RUNS ?? 3);
const MIN_MS = Number(process.env.MIN_MS ?? 2);
const CATEGORIES = [...(process.env.MORE_CATEGORIES ?? '').split(',').filter(Boolean), 'devtools.timeline', 'loading', 'netlog', 'disabled-by-default-devtools.timeline', 'v8.execute', 'blink.user_timing', 'toplevel'];
const KINDS = ['FunctionCall', 'TimerFire', 'FireAnimationFrame', 'EventDispatch', 'RunMicrotasks', 'UpdateLayoutTree', 'Layout', 'PrePaint', 'Paint', 'Layerize', 'Commit', 'HitTest', 'MinorGC', 'MajorGC', 'V8.GCScavenger', 'ParseAuthorStyleSheet', 'XHRReadyStateChange', 'v8.compile'];

const service = await startDevService();
const builds = [{ label: 'service', dir: null }, ...process.argv.slice(2).map((dir) => ({ label: dir, dir }))].map((b) => ({ ...b, open: [], totals: new Map() }));
try {
  const conversation = await sealedConversation(service.origin, HISTORY, (i) => `Сообщение номер ${i}: немного текста, чтобы строка была похожа на настоящую`);
  const browser = await launchChromium();
  try {
    for (let run = 0; run < RUNS; run++)
      for (const build of builds) {
        // Every request's timing, kept from the start of the page: those still under way when the conversation opens too.
        const keepTimings = () => {
          window.__requests = [];
          new PerformanceObserver((list) => window.__requests.push(...list.getEntries().map((e) => ({ name: e.name, start: e.startTime, end: e.responseEnd })))).observe({ type: 'resource', buffered: true });
        };
        const { context, page } = await readerPage(browser, service.origin, conversation, `Сообщение номер ${HISTORY - 1}`, [keepTimings], build.dir);
        const cdp = await context.newCDPSession(page);
        const events = [];
        cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
        const done = new Promise((ok) => cdp.once('Tracing.tracingComplete', ok));
        await cdp.send('Tracing.start', { traceConfig: { includedCategories: CATEGORIES }, transferMode: 'ReportEvents' });
        // As the benchmark does, the conversation is opened as soon as home shows (WAIT_MS waits first).
        if (process.env.WAIT_MS) await page.waitForTimeout(Number(process.env.WAIT_MS));
        const r = await page.evaluate(
          ([peerId, last]) =>
            new Promise((resolve) => {
              performance.mark('open-start');
              const start = performance.now();
              location.hash = `#/messages/${peerId}`;
              const look = () => {
                if (![...document.querySelectorAll('[data-testid="message"]')].some((b) => b.textContent.includes(last))) return requestAnimationFrame(look);
                const shown = { nodes: document.querySelectorAll('*').length, rows: document.querySelectorAll('.msg-row').length };
                requestAnimationFrame(() => {
                  performance.mark('open-end');
                  const end = performance.now();
                  const requests = window.__requests
                    .filter((q) => q.end > start && !q.name.includes('/socket.io/'))
                    .map((q) => `${q.name.replace(location.origin, '').slice(0, 60)} ${(q.start - start).toFixed(0)}–${(q.end - start).toFixed(0)}`);
                  resolve({ ms: end - start, ...shown, requests });
                });
              };
              look();
            }),
          [conversation.peer.user.id, `Сообщение номер ${HISTORY - 1}:`],
        );
        await page.waitForTimeout(100);
        await cdp.send('Tracing.end');
        await done;
        if (process.env.TRACE_OUT) writeFileSync(`${process.env.TRACE_OUT}-${run}-${builds.indexOf(build)}.json`, JSON.stringify({ traceEvents: events }));
        build.open.push(r.ms);

        const mark = (name) => events.find((e) => e.name === name && e.cat.includes('blink.user_timing'));
        const s = mark('open-start');
        const e = mark('open-end');
        const main = events.filter((x) => x.pid === s.pid && x.tid === s.tid && x.ph === 'X' && x.dur !== undefined && x.ts >= s.ts && x.ts <= e.ts);
        // Thread time (tdur), not wall time: what the renderer's thread itself spent, whatever else ran on the machine.
        const own = (x) => (x.tdur ?? x.dur) / 1000;
        const totals = new Map();
        for (const x of main) if (KINDS.includes(x.name)) totals.set(x.name, (totals.get(x.name) ?? 0) + own(x));
        const tasks = main.filter((x) => x.name === 'ThreadControllerImpl::RunTask');
        const busy = tasks.reduce((a, x) => a + own(x), 0);
        totals.set('(all tasks)', busy);
        // The display compositor draws every frame in software here (no GPU), on a thread of another process, and
        // the tiles are rastered on worker threads: both take the same two cores as the page's own thread.
        const threads = new Map(events.filter((x) => x.name === 'thread_name').map((x) => [`${x.pid}:${x.tid}`, x.args.name]));
        const within = (x) => x.ph === 'X' && x.ts >= s.ts && x.ts <= e.ts;
        const viz = events.filter((x) => within(x) && x.name === 'ThreadControllerImpl::RunTask' && threads.get(`${x.pid}:${x.tid}`) === 'VizCompositorThread');
        totals.set('(display compositor)', viz.reduce((a, x) => a + own(x), 0));
        totals.set('(raster)', events.filter((x) => within(x) && x.name === 'RasterTask').reduce((a, x) => a + own(x), 0));
        console.log(`\nrun ${run} ${build.label}: ${r.ms.toFixed(0)} ms to the paint (${r.nodes} elements, ${r.rows} rows when it showed; main thread's own time ${busy.toFixed(0)} ms, display compositor's ${totals.get('(display compositor)').toFixed(0)} ms; load ${loadAverage()})`);
        console.log(`  requests (ms from the change of route): ${r.requests.join(', ')}`);
        console.log(`  by kind: ${[...totals].sort((a, b) => b[1] - a[1]).filter(([, v]) => v >= 0.5).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(' | ')}`);
        for (const [k, v] of totals) build.totals.set(k, [...(build.totals.get(k) ?? []), v]);
        const at = (x) => ((x.ts - s.ts) / 1000).toFixed(1).padStart(6);
        for (const x of main) {
          if (!KINDS.includes(x.name) || own(x) < MIN_MS) continue;
          const d = x.args?.data ?? x.args?.beginData ?? {};
          const extra =
            x.name === 'UpdateLayoutTree' ? ` elements ${x.args?.elementCount ?? d.elementCount ?? '?'}` :
            x.name === 'Layout' ? ` objects ${x.args?.beginData?.dirtyObjects ?? '?'}/${x.args?.beginData?.totalObjects ?? '?'}${x.args?.beginData?.partialLayout ? ' partial' : ''}` :
            x.name === 'FunctionCall' ? ` ${(d.functionName || '') + ' ' + (d.url ?? '').split('/').pop()}:${d.lineNumber ?? ''}` : '';
          const stack = x.args?.beginData?.stackTrace?.[0];
          const forced = stack ? ` forced by ${stack.functionName} ${stack.url.split('/').pop()}:${stack.lineNumber}` : '';
          console.log(`  @${at(x)} ${x.name.padEnd(18)} ${(x.dur / 1000).toFixed(1).padStart(6)} ms (own ${own(x).toFixed(1)})${extra}${forced}`);
        }
        await context.close();
      }
  } finally {
    await browser.close();
    conversation.close();
  }
  for (const b of builds) {
    console.log(`\n${b.label}: open ${figures(b.open)}`);
    for (const [k, v] of [...b.totals].sort((a, c) => c[1].reduce((x, y) => x + y) - a[1].reduce((x, y) => x + y)))
      if (Math.max(...v) >= 1) console.log(`  ${k.padEnd(20)} ${figures(v)}`);
  }
} finally {
  await service.stop();
}
