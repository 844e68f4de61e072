// Prints the size of the built client package, raw and with Brotli, and of its entry chunk.
// Run after `npm --prefix client run build`. Goal: the entry chunk under 60 KB with Brotli.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative, resolve, dirname } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { fileURLToPath } from 'node:url';

const dist = resolve(dirname(fileURLToPath(import.meta.url)), '../../client/dist');
const br = (buf) => brotliCompressSync(buf, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;

function* files(dir) {
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) yield* files(p);
    else yield p;
  }
}

let raw = 0;
let compressed = 0;
const rows = [];
for (const f of files(dist)) {
  const buf = readFileSync(f);
  const b = br(buf);
  raw += buf.length;
  compressed += b;
  rows.push([relative(dist, f), buf.length, b]);
}
const html = readFileSync(join(dist, 'index.html'), 'utf8');
const entry = /<script type="module"[^>]*src="\/?([^"]+)"/.exec(html)?.[1];
const entryBuf = readFileSync(join(dist, entry));

rows.sort((a, b) => b[2] - a[2]);
for (const [name, r, b] of rows.slice(0, 12)) console.log(`  ${name.padEnd(48)} ${kb(r).padStart(10)} ${kb(b).padStart(10)} br`);
console.log(`package: ${rows.length} files, ${kb(raw)} raw, ${kb(compressed)} with Brotli`);
console.log(`entry chunk ${entry}: ${kb(entryBuf.length)} raw, ${kb(br(entryBuf))} with Brotli (goal: under 60 KB)`);
const lazy = rows.filter(([name]) => name.endsWith('.js') && name !== entry).sort((a, b) => b[2] - a[2])[0];
if (lazy) console.log(`largest lazy chunk ${lazy[0]}: ${kb(lazy[1])} raw, ${kb(lazy[2])} with Brotli`);
