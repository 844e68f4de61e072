// Time to fetch, decrypt and show a 5 MB encrypted picture, in headless Chromium against a real development
// service. Goal: at most 150 ms from the fetched bytes to a decoded picture; the fetch is printed apart. The
// picture is shown as a bubble shows it (a large JPEG through a copy decoded at the bubble's size); decoding
// the whole picture, as the viewer does, is printed beside it for reference.
//
// Run: node bench/client/encrypted-image.mjs     (after building the client and the service; RUNS=9 to change)
// The client's own attachment modules are bundled (esbuild, from client/node_modules) and loaded into a page of
// the service's origin. The page draws a noisy picture, encodes it to about 5 MB, encrypts and uploads it as
// the client does; each run then times the client's fetch-and-decrypt and the image element's decode.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { root, startDevService } from '../devService.mjs';

const { chromium } = createRequire(join(root, 'e2e/package.json'))('@playwright/test');
const esbuild = createRequire(join(root, 'client/package.json'))('esbuild');
const RUNS = Number(process.env.RUNS ?? 9);

const work = mkdtempSync(join(tmpdir(), 'smk-bench-attachment-'));
const entry = join(work, 'entry.ts');
const client = join(root, 'client');
writeFileSync(
  entry,
  `
import { createCatalogue } from ${JSON.stringify(join(client, 'core/api/catalogue'))};
import { Transport } from ${JSON.stringify(join(client, 'core/transport/transport'))};
import { decryptToBuffer, encryptFile, fetchBytes } from ${JSON.stringify(join(client, 'widgets/attachments/fileCrypto'))};
import { bubblePicture } from ${JSON.stringify(join(client, 'widgets/attachments/bubblePicture'))};

async function picture(TYPE: string, width: number, height: number): Promise<File> {
  // Random pixels hardly compress: a 1600 × 1100 PNG and a 2700 × 1900 JPEG of them both come out near 5 MB.
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d')!;
  const data = ctx.createImageData(canvas.width, canvas.height);
  for (let i = 0; i < data.data.length; i += 65536) crypto.getRandomValues(data.data.subarray(i, i + 65536));
  for (let i = 3; i < data.data.length; i += 4) data.data[i] = 255;
  ctx.putImageData(data, 0, 0);
  const blob: Blob = await new Promise((ok) => canvas.toBlob((b) => ok(b!), TYPE, 0.97));
  return new File([blob], 'noise', { type: TYPE });
}

(globalThis as any).attachmentBench = async (runs: number, TYPE: string, width: number, height: number) => {
  const transport = new Transport({ origin: location.origin, fetch: (i, init) => fetch(i, init) });
  const api = createCatalogue(transport);
  const account = await api.register('bench' + Date.now().toString(36), 'bench password 1', '');
  transport.setMediaToken(account.mediaToken);
  const file = await picture(TYPE, width, height);
  const sealed = await encryptFile(file);
  const up = await api.uploadFile(sealed.file, account.token);
  const url = transport.resolveUrl(up.url);
  const times: { fetch: number; decrypt: number; show: number; total: number; whole: number }[] = [];
  const decoded = async (src: string) => {
    const img = new Image();
    img.src = src;
    await img.decode();
    return img;
  };
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    const bytes = await fetchBytes(url + '&run=' + i);
    const tf = performance.now();
    const plain = await decryptToBuffer(bytes, sealed.key);
    const blob = new Blob([plain], { type: TYPE });
    const local = URL.createObjectURL(blob);
    const t1 = performance.now();
    const small = await bubblePicture(plain, TYPE);
    const shown = small ? URL.createObjectURL(small) : local;
    const img = await decoded(shown);
    const t2 = performance.now();
    if (!img.naturalWidth) throw new Error('picture did not decode');
    if (small) URL.revokeObjectURL(shown);
    // A new address of its own, so the engine's cache of decoded pictures does not answer for it.
    const again = URL.createObjectURL(blob);
    const t3 = performance.now();
    const full = await decoded(again);
    const whole = performance.now() - t3;
    if (full.naturalWidth !== width) throw new Error('picture did not decode whole');
    URL.revokeObjectURL(again);
    URL.revokeObjectURL(local);
    times.push({ fetch: tf - t0, decrypt: t1 - tf, show: t2 - t1, total: t2 - t0, whole });
  }
  return { bytes: sealed.file.size, times };
};
`,
);
const bundle = await esbuild.build({ entryPoints: [entry], bundle: true, format: 'esm', platform: 'browser', target: 'es2022', write: false });
const benchModule = bundle.outputFiles[0].text;

const service = await startDevService();
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(0)} ms`;
try {
  console.log(`load average before: ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
  const page = await (await browser.newContext()).newPage();
  await page.goto(service.origin + '/');
  await page.route(`${service.origin}/__bench/attachment.js`, (route) =>
    route.fulfill({ status: 200, contentType: 'text/javascript', body: benchModule }),
  );
  await page.evaluate(() => import('/__bench/attachment.js'));
  const pictures = [
    ['image/jpeg', 2700, 1900],
    ['image/png', 1600, 1100],
  ];
  for (const [type, width, height] of pictures) {
  const r = await page.evaluate((a) => globalThis.attachmentBench(...a), [RUNS, type, width, height]);
  const pick = (k) => r.times.map((t) => t[k]);
  console.log(`encrypted picture: ${(r.bytes / 1024 / 1024).toFixed(1)} MB stored, ${width} × ${height} ${type}`);
  console.log(`fetch from the service: median ${ms(median(pick('fetch')))}, best ${ms(Math.min(...pick('fetch')))} over ${RUNS}`);
  console.log(`decrypt into a local object: median ${ms(median(pick('decrypt')))}, best ${ms(Math.min(...pick('decrypt')))}`);
  console.log(`decode for showing: median ${ms(median(pick('show')))}, best ${ms(Math.min(...pick('show')))}`);
  console.log(`reference, the whole picture decoded: median ${ms(median(pick('whole')))}; showing / whole ${(median(pick('show')) / median(pick('whole'))).toFixed(2)}`);
  const local = r.times.map((t) => t.decrypt + t.show);
  console.log(`decrypt and show (the fetched bytes to a decoded picture): median ${ms(median(local))}, best ${ms(Math.min(...local))} (goal ≤ 150 ms)`);
  console.log(`fetch, decrypt and show, whole: median ${ms(median(pick('total')))}, best ${ms(Math.min(...pick('total')))}`);
  }
  console.log(`load average after: ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
} finally {
  await browser.close();
  await service.stop();
  rmSync(work, { recursive: true, force: true });
}
