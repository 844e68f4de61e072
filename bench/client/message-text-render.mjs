// Rendering 1000 mixed messages (markup, links, mentions, emoji, GIF links) to the DOM in headless Chromium.
//
// Run: node bench/client/message-text-render.mjs     (after building the client and the service;
//      N=1000 RUNS=7 to change the sizes). Goal: at most 1.3 × the same bubbles holding bare text.
// The client's own text renderer is bundled (esbuild, from client/node_modules) and loaded into a page of the
// development service, so emoji images resolve to the service's /emoji/ route. Each run mounts the messages
// into an empty list and times the synchronous render plus the layout that follows (a forced reflow). The same
// bubbles holding the raw text are measured first as a reference for what this machine's layout costs now.
// COMPARE_SOURCE=DIR (a copy of another revision's client/ folder, e.g. from `git archive`) bundles that renderer
// too and measures it in a page of its own (what one renderer loads must not weigh on the other), right after this
// one, each beside its own bare-text reference.
// TRACE=1 also reads the renderer thread's own clock from a Chromium trace and splits each run into building the DOM,
// style (with the layout tree) and layout: on a shared machine these move far less with the load than wall time does.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { root, startDevService } from '../devService.mjs';

const { chromium } = createRequire(join(root, 'e2e/package.json'))('@playwright/test');
const esbuild = createRequire(join(root, 'client/package.json'))('esbuild');
const N = Number(process.env.N ?? 1000);
const RUNS = Number(process.env.RUNS ?? 7);

const COMPARE = process.env.COMPARE_SOURCE;

const work = mkdtempSync(join(tmpdir(), 'smk-bench-text-'));
const entry = join(work, 'entry.tsx');
writeFileSync(
  entry,
  `
import { render } from 'preact';
import { MessageText } from '__CLIENT__/widgets/text/MessageText';

const samples = [
  'Привет! **Важно**: встреча в 19:00, не забудь 🙂',
  'Смотри https://example.org/news/article?id=42, там всё написано 👍',
  '<@u1> и <@u2>, посмотрите *это* и ~~то~~ 🔥🔥',
  'Код: \`npm run build\` и блок:\\n\`\`\`ts\\nconst x = 1;\\nconsole.log(x);\\n\`\`\`',
  '😂😂😂',
  'https://media.tenor.com/abc/cat.gif',
  '<@&admin>, канал <#c1> переехал 🚀 — подробности у <@nobody>',
  'Обычный длинный текст без разметки, просто чтобы было что переносить по строкам в пузыре сообщения, раз два три.',
  'Флаги 🇷🇺🇺🇦, семья 👨‍👩‍👧 и ❤️‍🔥 в одном сообщении',
  '**жирный** *курсив* \`код\` ~~зачёркнутый~~ https://example.com/a/b/c',
];
const mentions = new Map([['u1', { username: 'olga', displayName: 'Ольга' }], ['u2', { username: 'petr', displayName: '' }]]);
const channels = { c1: { id: 'c1', name: 'общий', serverId: 's1' } };

(globalThis as any).textBench = (n: number, runs: number, bare: boolean) => {
  const Text = MessageText;
  const texts = Array.from({ length: n }, (_, i) => samples[i % samples.length] + (i % 7 === 0 ? ' #' + i : ''));
  const origin = location.origin;
  const resolveUrl = (p: string) => origin + p;
  const List = () => (
    <div class="list">
      {texts.map((t, i) => (
        <div key={i} class="bubble">{bare ? t : <Text text={t} mentions={mentions} channels={channels} env={{ resolveUrl }} />}</div>
      ))}
    </div>
  );
  const times: number[] = [];
  const renderOnly: number[] = [];
  let nodes = 0;
  for (let r = 0; r < runs; r++) {
    const host = document.createElement('div');
    host.style.cssText = 'width:600px;height:800px;overflow:auto';
    document.body.appendChild(host);
    performance.mark('run-' + r);
    const t0 = performance.now();
    render(<List />, host);
    renderOnly.push(performance.now() - t0);
    performance.mark('built-' + r);
    void host.scrollHeight; // the layout of what was added
    times.push(performance.now() - t0);
    performance.mark('laid-out-' + r);
    nodes = host.getElementsByTagName('*').length;
    render(null, host);
    host.remove();
  }
  return { times, renderOnly, nodes };
};
`,
);
async function bundleFor(client) {
  const source = join(work, `entry-${bundles.length}.tsx`);
  writeFileSync(source, readFileSync(entry, 'utf8').replace('__CLIENT__', client));
  const bundle = await esbuild.build({
  entryPoints: [source],
  bundle: true,
  format: 'esm',
  platform: 'browser',
  target: 'es2022',
  write: false,
  outdir: join(work, 'out'),
  jsx: 'automatic',
  jsxImportSource: 'preact',
  nodePaths: [join(root, 'client/node_modules')],
  });
  return {
    js: bundle.outputFiles.find((f) => f.path.endsWith('.js')).text,
    css: bundle.outputFiles.find((f) => f.path.endsWith('.css'))?.text ?? '',
  };
}
const bundles = [];
bundles.push({ label: 'message text renderer', ...(await bundleFor(join(root, 'client'))) });
if (COMPARE) bundles.push({ label: `the renderer of ${COMPARE}`, ...(await bundleFor(COMPARE)) });

const service = await startDevService();
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const TRACE = process.env.TRACE === '1';
  // Runs textBench in the page; with TRACE, the thread-clock split of each run from the marks it leaves.
  const measure = async (page, bare) => {
    if (TRACE) await browser.startTracing(page, { categories: ['devtools.timeline', 'blink.user_timing'] });
    const r = await page.evaluate(([n, runs, b]) => globalThis.textBench(n, runs, b), [N, RUNS, bare]);
    if (!TRACE) return r;
    const events = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
    const mark = new Map(events.filter((e) => e.cat?.includes('user_timing')).map((e) => [e.name, e]));
    const split = { total: [], dom: [], style: [], layout: [] };
    for (let i = 0; i < RUNS; i++) {
      const [a, b, c] = ['run-', 'built-', 'laid-out-'].map((m) => mark.get(m + i));
      if (!a?.tts || !b?.tts || !c?.tts) continue;
      const within = events.filter((e) => e.ph === 'X' && e.tid === a.tid && e.ts >= b.ts && e.ts <= c.ts);
      const sum = (name) => within.filter((e) => e.name === name).reduce((t, e) => t + (e.tdur ?? 0), 0) / 1000;
      split.total.push((c.tts - a.tts) / 1000);
      split.dom.push((b.tts - a.tts) / 1000);
      split.style.push(sum('UpdateLayoutTree'));
      split.layout.push(sum('Layout'));
    }
    return split.total.length ? { ...r, split } : r;
  };
  const report = (label, r) => {
    console.log(`${label}: ${N} messages, ${r.nodes} elements`);
    console.log(`  render with layout: first run ${r.times[0].toFixed(1)} ms, median ${median(r.times).toFixed(1)} ms, best ${Math.min(...r.times).toFixed(1)} ms over ${RUNS} runs`);
    console.log(`  of which building the DOM: median ${median(r.renderOnly).toFixed(1)} ms`);
    const s = r.split;
    if (s) console.log(`  thread time: median ${median(s.total).toFixed(1)} ms = DOM ${median(s.dom).toFixed(1)} + style ${median(s.style).toFixed(1)} + layout ${median(s.layout).toFixed(1)} ms`);
  };
  console.log(`load average before measuring: ${loadavg().map((n) => n.toFixed(2)).join(' ')} on ${cpus().length} cores`);
  for (const { label, js, css } of bundles) {
    const page = await browser.newPage();
    await page.route(`${service.origin}/__bench/text.js`, (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: js }));
    await page.goto(service.origin + '/');
    await page.addStyleTag({ content: css });
    await page.evaluate(() => import('/__bench/text.js'));
    // The same bubbles holding the raw text, no renderer: what the page's own layout costs on this machine now.
    const bare = await measure(page, true);
    report(`${label} — bare text in the same bubbles (reference)`, bare);
    const mixed = await measure(page, false);
    report(`${label} (goal ≤ 1.3 × bare text)`, mixed);
    console.log(`  ratio to bare text: ${(median(mixed.times) / median(bare.times)).toFixed(2)}`);
    if (mixed.split && bare.split) console.log(`  ratio to bare text in thread time: ${(median(mixed.split.total) / median(bare.split.total)).toFixed(2)}`);
    await page.close();
  }
  console.log(`load average after measuring: ${loadavg().map((n) => n.toFixed(2)).join(' ')} on ${cpus().length} cores`);
} finally {
  await browser.close();
  await service.stop();
  rmSync(work, { recursive: true, force: true });
}
