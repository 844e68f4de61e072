// The link-preview page reader on pages of 10 KB to 512 KB (the most a preview fetch keeps): an ordinary
// page, and pages built to be slow for a backtracking reader (a run of unfinished meta tags, repeated
// titles, unclosed attribute quotes). The time per KB must stay flat as the page grows.
//
// Run: node bench/service/link-preview-parser.mjs    (after `npm --prefix service run build`)
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { root } from '../devService.mjs';

const { readOpenGraph } = await import(pathToFileURL(join(root, 'service/dist/preview/openGraph.js')).href);

const SIZES_KB = [10, 32, 64, 128, 256, 512];
const fill = (unit, kb) => unit.repeat(Math.ceil((kb * 1024) / unit.length)).slice(0, kb * 1024);
const PAGES = {
  'ordinary page': (kb) =>
    '<html><head><meta property="og:title" content="Заголовок"><title>t</title></head><body>' +
    fill('<p class="x">Текст абзаца со <a href="/a">ссылкой</a>.</p>\n', kb),
  'unfinished <meta run': (kb) => fill('<meta ', kb),
  'repeated <title>': (kb) => fill('<title>', kb),
  'unclosed quote': (kb) => '<meta content="' + fill('a', kb),
  'attribute soup': (kb) => '<meta ' + fill('a=b ', kb),
};

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function timeOnce(html) {
  const started = process.hrtime.bigint();
  readOpenGraph(html, 'https://example.com/');
  return Number(process.hrtime.bigint() - started) / 1e6;
}

console.log(`load average ${loadavg().map((l) => l.toFixed(2)).join(' ')} (${process.version})`);
const header = ['page', ...SIZES_KB.map((kb) => `${kb} KB`), 'µs/KB at 10', 'µs/KB at 512'];
const rows = [];
for (const [name, make] of Object.entries(PAGES)) {
  const ms = SIZES_KB.map((kb) => {
    const html = make(kb);
    for (let i = 0; i < 3; i++) timeOnce(html); // warm-up
    return median(Array.from({ length: 9 }, () => timeOnce(html)));
  });
  const perKb = (i) => ((ms[i] * 1000) / SIZES_KB[i]).toFixed(1);
  rows.push([name, ...ms.map((m) => `${m.toFixed(2)} ms`), perKb(0), perKb(SIZES_KB.length - 1)]);
}
const widths = header.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
const line = (cells) => cells.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  ');
console.log(line(header));
for (const r of rows) console.log(line(r));
console.log(`load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
