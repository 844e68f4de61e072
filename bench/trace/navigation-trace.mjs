// One navigation under a Chromium performance trace, summarised as the critical path: the requests (when each
// started and ended, from navigation start), the renderer's main-thread work in time order (script evaluation and
// compilation, style, layout, paint, over `MIN_MS`), its totals by kind, and the page's milestones.
// Run after building the client and the service:
//   node bench/trace/navigation-trace.mjs signin [DIR]    the sign-in screen of a cold context
//   node bench/trace/navigation-trace.mjs home [DIR]      home with 200 conversations and 20 communities
// DIR runs another build's dist folder instead of client/dist. TRACE_OUT=FILE also writes the raw trace, for
// chrome://tracing or the DevTools performance panel. PEERS=N changes the number of conversations.
import { writeFileSync } from 'node:fs';
import { startDevService } from '../devService.mjs';
import { launchChromium } from '../sealedConversation.mjs';
import { communitiesFigure, homeAccount, homeContext } from '../homeFixture.mjs';
import { serveBuild } from '../serveBuild.mjs';
import { loadAverage } from '../loadAverage.mjs';

const [mode = 'signin', dir] = process.argv.slice(2);
const MIN_MS = Number(process.env.MIN_MS ?? 3);
const CATEGORIES = [
  'devtools.timeline',
  'disabled-by-default-devtools.timeline',
  'v8.execute',
  'blink.user_timing',
  'loading',
  'navigation',
  'toplevel',
  'disabled-by-default-v8.cpu_profiler',
].join(',');

const service = await startDevService();
const { origin } = service;
const browser = await launchChromium();
try {
  let context;
  let page;
  let ready;
  if (mode === 'home') {
    const account = await homeAccount(origin, Number(process.env.PEERS ?? 200));
    // A warm-up navigation first, so the service's first answers are not what the trace shows.
    ({ context, page } = await homeContext(browser, account, dir));
    await page.goto(origin + '/');
    await page.getByText(communitiesFigure).waitFor();
    await context.close();
    ({ context, page } = await homeContext(browser, account, dir));
    ready = async () => {
      await page.getByTestId('recent-conversations').waitFor();
      await page.getByText(communitiesFigure).waitFor();
    };
  } else {
    const warm = await browser.newContext();
    if (dir) await serveBuild(warm, origin, dir);
    await (await warm.newPage()).goto(origin + '/');
    await warm.close();
    context = await browser.newContext();
    if (dir) await serveBuild(context, origin, dir);
    page = await context.newPage();
    ready = () => page.getByText('С возвращением!').waitFor();
  }
  console.log(`load average before: ${loadAverage()}`);

  const cdp = await context.newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const done = new Promise((ok) => cdp.once('Tracing.tracingComplete', ok));
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: CATEGORIES.split(',') }, transferMode: 'ReportEvents' });
  const t0 = performance.now();
  await page.goto(origin + '/');
  await ready();
  const harness = performance.now() - t0;
  const milestones = await page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0];
    const paints = Object.fromEntries(performance.getEntriesByType('paint').map((p) => [p.name, p.startTime]));
    return {
      responseEnd: nav.responseEnd,
      domInteractive: nav.domInteractive,
      domContentLoaded: nav.domContentLoadedEventEnd,
      load: nav.loadEventEnd,
      ...paints,
      homeShownAt: window.__homeShownAt,
    };
  });
  await cdp.send('Tracing.end');
  await done;
  if (process.env.TRACE_OUT) writeFileSync(process.env.TRACE_OUT, JSON.stringify({ traceEvents: events }));

  // The renderer's main thread is the one that ran the page's scripts.
  const evaluate = events.find((e) => e.name === 'EvaluateScript' && e.args?.data?.url?.startsWith(origin));
  const navStart = events.find((e) => e.name === 'navigationStart' && e.args?.data?.documentLoaderURL?.startsWith(origin))
    ?? events.find((e) => e.name === 'navigationStart');
  const zero = navStart.ts;
  const ms = (ts) => ((ts - zero) / 1000).toFixed(1).padStart(7);
  const main = evaluate ? events.filter((e) => e.pid === evaluate.pid && e.tid === evaluate.tid) : [];

  console.log(`\n${mode}${dir ? ` (${dir})` : ''}: harness ${harness.toFixed(0)} ms; page milestones (ms from navigation start):`);
  for (const [k, v] of Object.entries(milestones)) if (v !== undefined) console.log(`  ${k.padEnd(24)} ${v.toFixed(1)}`);

  console.log('\nrequests (start → end, ms from navigation start):');
  const sent = new Map();
  for (const e of events) {
    const d = e.args?.data;
    // The browser's own pages (chrome://…) load beside the page in every new window: not the page's requests.
    if (e.name === 'ResourceSendRequest' && d.url.startsWith(origin)) sent.set(d.requestId, { url: d.url, start: e.ts, priority: d.priority });
    if (e.name === 'ResourceFinish' && sent.has(d.requestId)) Object.assign(sent.get(d.requestId), { end: e.ts, bytes: d.decodedBodyLength });
  }
  for (const r of [...sent.values()].sort((a, b) => a.start - b.start)) {
    const path = r.url.replace(origin, '');
    console.log(`  ${ms(r.start)} → ${r.end ? ms(r.end) : '      ?'}  ${String(r.bytes ?? '').padStart(7)} B  ${path.slice(0, 90)}`);
  }

  // Only the outermost slices: a task's nested events are counted once, in their kind's total.
  const KINDS = ['EvaluateScript', 'v8.evaluateModule', 'v8.compile', 'v8.compileModule', 'FunctionCall', 'TimerFire', 'FireAnimationFrame', 'EventDispatch', 'ParseHTML', 'ParseAuthorStyleSheet', 'UpdateLayoutTree', 'Layout', 'Paint', 'PrePaint', 'Layerize', 'RunMicrotasks', 'v8.run', 'HitTest', 'V8.GCScavenger', 'MajorGC', 'MinorGC', 'XHRReadyStateChange', 'ResourceReceivedData'];
  const slices = main.filter((e) => e.ph === 'X' && e.dur !== undefined);
  const totals = new Map();
  for (const e of slices) if (KINDS.includes(e.name)) totals.set(e.name, (totals.get(e.name) ?? 0) + e.dur / 1000);
  const tasks = slices.filter((e) => e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask');
  const end = zero + (milestones.homeShownAt ?? harness) * 1000;
  const busy = tasks.filter((t) => t.ts < end).reduce((s, t) => s + Math.min(t.dur, end - t.ts) / 1000, 0);
  console.log(`\nmain thread busy before the screen was in: ${busy.toFixed(0)} ms of ${((end - zero) / 1000).toFixed(0)} ms`);
  console.log('main-thread work by kind (ms, nested kinds counted in each):');
  for (const [k, v] of [...totals].sort((a, b) => b[1] - a[1])) if (v >= 1) console.log(`  ${k.padEnd(24)} ${v.toFixed(1)}`);

  console.log(`\nmain-thread tasks over ${MIN_MS} ms, in time order (what ran inside, longest first):`);
  for (const t of tasks.filter((t) => t.dur / 1000 >= MIN_MS).sort((a, b) => a.ts - b.ts)) {
    const inner = slices
      .filter((e) => e !== t && e.ts >= t.ts && e.ts + e.dur <= t.ts + t.dur && KINDS.includes(e.name) && e.dur / 1000 >= 1)
      .sort((a, b) => b.dur - a.dur)
      .slice(0, 4)
      .map((e) => `${e.name}${e.args?.data?.url ? ` ${e.args.data.url.replace(origin, '').slice(0, 40)}` : ''}${e.args?.data?.functionName ? ` ${e.args.data.functionName}` : ''} ${(e.dur / 1000).toFixed(1)}`);
    console.log(`  ${ms(t.ts)} +${(t.dur / 1000).toFixed(1).padStart(6)}  ${inner.join('; ')}`);
  }

  // The sampling profile of the page's thread, by function's own time, up to the moment the screen was in.
  const nodes = new Map();
  let clock = null;
  const selfTime = new Map();
  for (const e of events.filter((e) => e.name === 'ProfileChunk' && e.pid === evaluate?.pid).sort((a, b) => a.ts - b.ts)) {
    const chunk = e.args.data;
    for (const n of chunk.cpuProfile?.nodes ?? []) nodes.set(n.id, n);
    const samples = chunk.cpuProfile?.samples ?? [];
    const deltas = chunk.timeDeltas ?? [];
    const lines = chunk.lines ?? [];
    for (let i = 0; i < samples.length; i++) {
      clock = (clock ?? e.ts) + deltas[i];
      const next = clock + (deltas[i + 1] ?? 0);
      if (clock < zero || clock > end) continue;
      const f = nodes.get(samples[i])?.callFrame;
      if (!f) continue;
      // LINES=1: by the sampled line rather than the function's first, to see inside a long function.
      const line = process.env.LINES && lines[i] ? lines[i] : f.lineNumber + 1;
      const where = f.url ? `${f.url.replace(origin, '').replace(/^\/assets\//, '')}:${line}` : '';
      const key = `${f.functionName || '(anonymous)'} ${where}`;
      selfTime.set(key, (selfTime.get(key) ?? 0) + Math.max(0, next - clock) / 1000);
    }
  }
  console.log('\nfunctions by own time up to the screen (sampled, ms):');
  for (const [k, v] of [...selfTime].sort((a, b) => b[1] - a[1]).slice(0, Number(process.env.TOP ?? 30))) console.log(`  ${v.toFixed(1).padStart(7)}  ${k}`);
  await context.close();
} finally {
  await browser.close();
  await service.stop();
  console.log(`load average after: ${loadAverage()}`);
}
