// The home screen's network waterfall by the page's own clock, medians over RUNS cold contexts, for one or more
// builds taking turns: when each request of the start started and ended, beside the moment the list and the counts
// were in the document. Names which answer or chunk the screen waited for last.
// Run after building the client and the service: node bench/trace/home-waterfall.mjs DIR [DIR…]   (RUNS=N, default 5)
import { homeTurns } from '../homeFixture.mjs';
import { loadAverage } from '../loadAverage.mjs';

const builds = process.argv.slice(2);
if (builds.length === 0) throw new Error('usage: node bench/trace/home-waterfall.mjs DIR [DIR…]');
const RUNS = Number(process.env.RUNS ?? 5);
const out = await homeTurns(builds, RUNS, {
  measure: (page) =>
    page.evaluate(() => {
      // Hashes and query strings differ between builds and requests: a request is named by its path, the
      // fingerprint dropped.
      const name = (url) => new URL(url).pathname.replace(/-[\w-]{8}\.(js|css)$/, '.$1');
      const shown = window.__homeShownAt;
      const rows = performance
        .getEntriesByType('resource')
        .filter((e) => e.startTime < shown)
        .map((e) => ({ name: name(e.name), start: e.startTime, end: e.responseEnd }));
      const nav = performance.getEntriesByType('navigation')[0];
      rows.unshift({ name: '(document)', start: 0, end: nav.responseEnd });
      return { shown, rows };
    }),
});
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
for (const dir of builds) {
  const runs = out[dir];
  console.log(`\n${dir}: list and counts in at ${median(runs.map((x) => x.shown)).toFixed(0)} ms (median of ${runs.length})`);
  const names = [...new Set(runs.flatMap((x) => x.rows.map((row) => row.name)))];
  const lines = names.map((n) => {
    const seen = runs.map((x) => x.rows.find((row) => row.name === n)).filter(Boolean);
    return { n, start: median(seen.map((s) => s.start)), end: median(seen.map((s) => s.end)), count: seen.length };
  });
  lines.sort((a, b) => a.start - b.start);
  for (const l of lines) console.log(`  ${l.start.toFixed(0).padStart(6)} → ${l.end.toFixed(0).padStart(6)}  ${l.n}${l.count < runs.length ? ` (${l.count} of ${runs.length} runs)` : ''}`);
}
console.log(`load average after: ${loadAverage()}`);
