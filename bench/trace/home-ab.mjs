// Two or more builds of the client taking turns on the home screen of the same account (200 conversations,
// 20 communities), every build answered alike through the context's routing. Per build, medians of: the page's own
// clock when the list and counts are in, when the signed-in shell's chunk and the entry chunk had arrived, and the
// long tasks' total before that moment (main-thread work, which a busy machine stretches less than waiting).
// Run after building the client and the service: node bench/trace/home-ab.mjs DIR [DIR…]   (RUNS=N, default 6)
import { homeTurns } from '../homeFixture.mjs';
import { loadAverage } from '../loadAverage.mjs';

const builds = process.argv.slice(2);
if (builds.length === 0) throw new Error('usage: node bench/trace/home-ab.mjs DIR [DIR…]');
const RUNS = Number(process.env.RUNS ?? 6);
const out = await homeTurns(builds, RUNS, {
  prepare: (context) =>
    context.addInitScript(() => {
      window.__busy = 0;
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) if (!window.__homeShownAt) window.__busy += e.duration;
      }).observe({ type: 'longtask', buffered: true });
    }),
  measure: (page) =>
    page.evaluate(() => {
      const arrived = (pattern) => performance.getEntriesByType('resource').find((e) => pattern.test(e.name))?.responseEnd ?? NaN;
      return { shown: window.__homeShownAt, shell: arrived(/MainShell-.*\.js$/), entry: arrived(/index-.*\.js$/), busy: window.__busy };
    }),
});
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
for (const dir of builds) {
  const runs = out[dir];
  const figure = (k) => `${k} ${median(runs.map((x) => x[k])).toFixed(0)} ms`;
  console.log(`${dir}: ${['shown', 'shell', 'entry', 'busy'].map(figure).join(', ')}; shown per run ${JSON.stringify(runs.map((x) => Math.round(x.shown)))}`);
}
if (builds.length > 1) {
  const shown = (dir) => median(out[dir].map((x) => x.shown));
  console.log(`  ${builds[0]} / ${builds[1]}, by the page's clock: ${(shown(builds[0]) / shown(builds[1])).toFixed(2)}`);
}
console.log(`load average after: ${loadAverage()}`);
