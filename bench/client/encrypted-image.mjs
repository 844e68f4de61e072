// Time to fetch, decrypt and show a 5 MB encrypted picture, in headless Chromium against a real development
// service. Goal: at most 150 ms from the fetched bytes to a decoded picture; the fetch is printed apart. The
// picture is shown as a bubble shows it (a large JPEG decoded at the bubble's size and drawn into its canvas);
// decoding the whole picture, as the viewer does, is printed beside it for reference.
//
// Run: node bench/client/encrypted-image.mjs     (after building the client and the service; RUNS=9 to change)
// COMPARE_SOURCE=DIR (a copy of another revision's client/ folder) bundles that revision's attachment modules too
// and times them in the same page, run for run in turn with this one, on the same uploaded picture.
// The client's own attachment modules are bundled (esbuild, from client/node_modules) and loaded into a page of
// the service's origin. The page draws a noisy picture, encodes it to about 5 MB, encrypts and uploads it as
// the client does; each run then times the client's fetch-and-decrypt and the picture made ready at bubble size.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { root, startDevService } from '../devService.mjs';

const { chromium } = createRequire(join(root, 'e2e/package.json'))('@playwright/test');
const esbuild = createRequire(join(root, 'client/package.json'))('esbuild');
const RUNS = Number(process.env.RUNS ?? 9);

const COMPARE = process.env.COMPARE_SOURCE;
const work = mkdtempSync(join(tmpdir(), 'smk-bench-attachment-'));

// One module per client source: `attachmentSetup` (only this build's is used) uploads a picture, `attachmentRun`
// times one showing of it. An older source (one with `showablePicture`, or with neither) is measured the way it
// showed a picture: the original's object first, then an image element's decode of the copy or the original.
const entryFor = (client, n) => {
  const entry = join(work, `entry-${n}.ts`);
  writeFileSync(
    entry,
    `
import { createCatalogue } from ${JSON.stringify(join(client, 'core/api/catalogue'))};
import { Transport } from ${JSON.stringify(join(client, 'core/transport/transport'))};
import { decryptToBuffer, encryptFile, fetchBytes } from ${JSON.stringify(join(client, 'widgets/attachments/fileCrypto'))};
import * as pictures from ${JSON.stringify(join(client, 'widgets/attachments/bubblePicture'))};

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

(globalThis as any).attachmentSetup = async (TYPE: string, width: number, height: number) => {
  const transport = new Transport({ origin: location.origin, fetch: (i, init) => fetch(i, init) });
  const api = createCatalogue(transport);
  const account = await api.register('bench' + Date.now().toString(36), 'bench password 1', '');
  transport.setMediaToken(account.mediaToken);
  const sealed = await encryptFile(await picture(TYPE, width, height));
  const up = await api.uploadFile(sealed.file, account.token);
  return { url: transport.resolveUrl(up.url), key: sealed.key, bytes: sealed.file.size };
};

/** Object URLs a run made, dropped once it is timed. */
const made: string[] = [];
const local = (blob: Blob) => {
  const url = URL.createObjectURL(blob);
  made.push(url);
  return url;
};

const decoded = async (src: string) => {
  const img = new Image();
  img.src = src;
  await img.decode();
  return img;
};

/**
 * Decrypted bytes to the picture ready on screen at the bubble's size, as the bubble does it; the original's object
 * for the viewer comes back with it. A large JPEG's pixels decoded small are drawn into the bubble's canvas, and
 * the original's object is made after that frame (a source that exports no showablePicture); an older source
 * decodes an encoded small copy, or the original, with an image element, the original's object made first.
 */
async function show(plain: ArrayBuffer, TYPE: string): Promise<{ width: number; original: () => Blob }> {
  const p = pictures as any;
  if (p.showablePicture) {
    const { original, shown } = await p.showablePicture(plain, TYPE);
    const viewer = local(original);
    const img = await decoded(shown ? local(shown) : viewer);
    return { width: img.naturalWidth, original: () => original };
  }
  const shown: ImageBitmap | Blob | null = await p.bubblePicture(plain, TYPE);
  if (shown instanceof Blob) {
    const original = new Blob([plain], { type: TYPE });
    local(original);
    return { width: (await decoded(local(shown))).naturalWidth, original: () => original };
  }
  if (shown) {
    const canvas = document.createElement('canvas');
    canvas.width = shown.width;
    canvas.height = shown.height;
    canvas.getContext('2d')!.drawImage(shown, 0, 0);
    shown.close();
    return { width: canvas.width, original: () => new Blob([plain], { type: TYPE }) };
  }
  const original = new Blob([plain], { type: TYPE });
  const img = await decoded(local(original));
  return { width: img.naturalWidth, original: () => original };
}

(globalThis as any).attachmentRun${n} = async (url: string, key: string, TYPE: string, width: number, i: number) => {
  const t0 = performance.now();
  const bytes = await fetchBytes(url + '&run=' + i + '-${n}');
  const tf = performance.now();
  const plain = await decryptToBuffer(bytes, key);
  const t1 = performance.now();
  const shown = await show(plain, TYPE);
  const t2 = performance.now();
  if (!shown.width) throw new Error('picture did not decode');
  const original = shown.original();
  // A new address of its own, so the engine's cache of decoded pictures does not answer for it.
  const again = local(original);
  const t3 = performance.now();
  const full = await decoded(again);
  const whole = performance.now() - t3;
  if (full.naturalWidth !== width) throw new Error('picture did not decode whole');
  made.splice(0).forEach((url) => URL.revokeObjectURL(url));
  return { fetch: tf - t0, decrypt: t1 - tf, show: t2 - t1, total: t2 - t0, whole };
};
`,
  );
  return entry;
};
const builds = [{ label: 'this build', client: join(root, 'client') }, ...(COMPARE ? [{ label: COMPARE, client: COMPARE }] : [])];
for (const [n, b] of builds.entries()) {
  const bundle = await esbuild.build({ entryPoints: [entryFor(b.client, n)], bundle: true, format: 'esm', platform: 'browser', target: 'es2022', write: false, nodePaths: [join(root, 'client/node_modules')] });
  b.module = bundle.outputFiles[0].text;
  b.n = n;
}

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
  for (const b of builds) {
    await page.route(`${service.origin}/__bench/attachment-${b.n}.js`, (route) =>
      route.fulfill({ status: 200, contentType: 'text/javascript', body: b.module }),
    );
    await page.evaluate((n) => import(`/__bench/attachment-${n}.js`), b.n);
  }
  const pictures = [
    ['image/jpeg', 2700, 1900],
    ['image/png', 1600, 1100],
  ];
  for (const [type, width, height] of pictures) {
    const up = await page.evaluate((a) => globalThis.attachmentSetup(...a), [type, width, height]);
    for (const b of builds) b.times = [];
    for (let i = 0; i < RUNS; i++) {
      for (const b of builds) {
        b.times.push(await page.evaluate(([n, ...a]) => globalThis[`attachmentRun${n}`](...a), [b.n, up.url, up.key, type, width, i]));
      }
    }
    console.log(`encrypted picture: ${(up.bytes / 1024 / 1024).toFixed(1)} MB stored, ${width} × ${height} ${type}`);
    for (const b of builds) {
      const pick = (k) => b.times.map((t) => t[k]);
      console.log(`${b.label}:`);
      console.log(`  fetch from the service: median ${ms(median(pick('fetch')))}, best ${ms(Math.min(...pick('fetch')))} over ${RUNS}`);
      console.log(`  decrypt: median ${ms(median(pick('decrypt')))}, best ${ms(Math.min(...pick('decrypt')))}`);
      console.log(`  the original's local object and the picture ready at bubble size: median ${ms(median(pick('show')))}, best ${ms(Math.min(...pick('show')))}`);
      console.log(`  reference, the whole picture decoded: median ${ms(median(pick('whole')))}; showing / whole ${(median(pick('show')) / median(pick('whole'))).toFixed(2)}`);
      const local = b.times.map((t) => t.decrypt + t.show);
      console.log(`  decrypt and show (the fetched bytes to a decoded picture): median ${ms(median(local))}, best ${ms(Math.min(...local))} (goal ≤ 150 ms)`);
      console.log(`  fetch, decrypt and show, whole: median ${ms(median(pick('total')))}, best ${ms(Math.min(...pick('total')))}`);
    }
  }
  console.log(`load average after: ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
} finally {
  await browser.close();
  await service.stop();
  rmSync(work, { recursive: true, force: true });
}
