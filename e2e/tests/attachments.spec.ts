import { type Locator, type Page } from '@playwright/test';
import { expect, test } from '../support/test';
import { copyFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { storedDmAttachments } from '../support/database';
import { expectConnected, sendDirectMessage, type Person } from '../support/people';
import { DevService } from '../support/service';

let service: DevService;
// Decoding, scaling and encrypting pictures of several megabytes is slow on a busy machine: the states these
// tests wait for get this long rather than the default.
const HEAVY = { timeout: 45_000 };

test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

interface Picture {
  name: string;
  mimeType: string;
  buffer: Buffer;
}

/** Draws a noisy picture in the page's own canvas and encodes it: real JPEG/PNG bytes of a known size. */
async function drawPicture(page: Page, width: number, height: number, type: string, quality: number, noisyRows: number): Promise<Buffer> {
  const base64 = await page.evaluate(
    async ({ width, height, type, quality, noisyRows }) => {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const ctx = canvas.getContext('2d')!;
      const g = ctx.createLinearGradient(0, 0, width, height);
      g.addColorStop(0, '#3050a0');
      g.addColorStop(1, '#e0a040');
      ctx.fillStyle = g;
      ctx.fillRect(0, 0, width, height);
      // Noise in part of the picture sets how large the encoded file comes out.
      if (noisyRows > 0) {
        const noise = ctx.createImageData(width, Math.min(height, noisyRows));
        let seed = 7;
        for (let i = 0; i < noise.data.length; i++) {
          seed = (seed * 1103515245 + 12345) & 0x7fffffff;
          noise.data[i] = i % 4 === 3 ? 255 : seed & 255;
        }
        ctx.putImageData(noise, 0, 0);
      }
      const blob: Blob = await new Promise((ok) => canvas.toBlob((b) => ok(b!), type, quality));
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(s);
    },
    { width, height, type, quality, noisyRows },
  );
  return Buffer.from(base64, 'base64');
}

// The smallest GIF: one transparent pixel.
const GIF = Buffer.from('R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7', 'base64');

async function openConversation(from: Person, to: Person) {
  await from.page.goto(`${service.origin}/#/messages/${to.id}`);
  await expect(from.page.getByTestId('e2e-status')).toHaveAttribute('data-status', 'active');
}

/** Chooses files with the paperclip, waits until they are up, and sends them. */
async function sendFiles(page: Page, files: Picture[], text = '') {
  await page.getByTestId('attach-input').setInputFiles(files);
  const items = page.getByTestId('upload-item');
  await expect(items).toHaveCount(files.length);
  for (let i = 0; i < files.length; i++) await expect(items.nth(i)).toHaveAttribute('data-state', 'done', HEAVY);
  if (text) await page.getByRole('textbox', { name: 'Сообщение' }).fill(text);
  await page.getByRole('button', { name: 'Отправить' }).click();
  await expect(page.getByTestId('upload-item')).toHaveCount(0, HEAVY);
}

// The page's content policy lets the app fetch nothing but its own origin and the service; these tests read the
// decrypted bytes the app holds (its local blob: addresses) from inside the page, so their devices skip it.
const READS_BLOBS = { bypassCSP: true };

/** What a bubble shows of its picture (an image element, or a canvas for a large one decoded small), read inside the page. */
function shownPicture(page: Page, index: number) {
  return pictureOf(page.getByTestId('message').nth(index).locator('.attachment__image'));
}

/** Element, natural size, file bytes (of an image element) and the colour of the bottom right corner as drawn. */
function pictureOf(picture: Locator) {
  return picture.evaluate(async (shown: HTMLImageElement | HTMLCanvasElement) => {
    const isImage = shown instanceof HTMLImageElement;
    if (isImage) await shown.decode();
    const bytes = isImage ? new Uint8Array(await (await fetch(shown.src)).arrayBuffer()) : new Uint8Array();
    const canvas = document.createElement('canvas');
    canvas.width = isImage ? shown.naturalWidth : shown.width;
    canvas.height = isImage ? shown.naturalHeight : shown.height;
    const ctx = canvas.getContext('2d')!;
    ctx.drawImage(shown, 0, 0);
    const corner = Array.from(ctx.getImageData(canvas.width - 1, canvas.height - 1, 1, 1).data.subarray(0, 3));
    return { tag: shown.localName, src: isImage ? shown.src : '', width: canvas.width, height: canvas.height, bytes: Array.from(bytes), corner };
  });
}

/** Whether any 16-byte window of `original` occurs in `stored`. */
function sharesRun(stored: Buffer, original: Buffer, run = 16): boolean {
  const windows = new Set<string>();
  for (let i = 0; i + run <= original.length; i++) windows.add(original.subarray(i, i + run).toString('hex'));
  for (let i = 0; i + run <= stored.length; i++) if (windows.has(stored.subarray(i, i + run).toString('hex'))) return true;
  return false;
}

test('pictures are prepared, encrypted and open for the peer: a large JPEG is scaled, a small PNG and a GIF arrive byte for byte', async ({ people }) => {
  // Large pictures and a throttled line: three times the usual test time.
  test.slow();
  const anna = await people.newPerson(service.origin, 'anna', 'Анна', READS_BLOBS);
  const boris = await people.newPerson(service.origin, 'boris', 'Борис', READS_BLOBS);
  await openConversation(anna, boris);

  const jpeg = await drawPicture(anna.page, 4000, 3000, 'image/jpeg', 0.95, 400);
  const png = await drawPicture(anna.page, 800, 600, 'image/png', 1, 95);
  expect(png.length).toBeGreaterThan(250 * 1024);
  expect(png.length).toBeLessThan(1024 * 1024);
  await sendFiles(anna.page, [
    { name: 'большое.jpg', mimeType: 'image/jpeg', buffer: jpeg },
    { name: 'схема.png', mimeType: 'image/png', buffer: png },
    { name: 'анимация.gif', mimeType: 'image/gif', buffer: GIF },
  ]);
  await expect(anna.page.locator('[data-testid="message"][data-delivery="sent"]')).toHaveCount(3, HEAVY);

  // What the service keeps is ciphertext under the chosen names and types.
  const stored = storedDmAttachments(service.data);
  expect(stored.map((a) => [a.name, a.type])).toEqual([
    ['большое.jpg', 'image/jpeg'],
    ['схема.png', 'image/png'],
    ['анимация.gif', 'image/gif'],
  ]);
  const onDisk = stored.map((a) => readFileSync(join(service.data, a.url)));
  expect(sharesRun(onDisk[0]!, jpeg)).toBe(false);
  expect(sharesRun(onDisk[1]!, png)).toBe(false);
  expect(onDisk[1]!.length).toBe(12 + png.length + 16);
  expect(onDisk[2]!.length).toBe(12 + GIF.length + 16);

  await openConversation(boris, anna);
  const bubbles = boris.page.getByTestId('message');
  await expect(bubbles).toHaveCount(3, HEAVY);
  // The bubble draws the picture decoded at a fraction of its size yet no smaller than the bubble (320 px); the
  // viewer opens the picture as it was sent, scaled to 1600 × 1200 before the upload.
  const big = await shownPicture(boris.page, 0);
  expect(big.tag).toBe('canvas');
  expect(big.width / big.height).toBeCloseTo(4 / 3, 2);
  expect(big.width).toBeLessThan(1600);
  expect(big.width).toBeGreaterThanOrEqual(320);
  // The gradient ends in #e0a040 there: the copy keeps red, green and blue in their places.
  const drawn = [0xe0, 0xa0, 0x40];
  big.corner.forEach((shown, i) => expect(Math.abs(shown - drawn[i]!)).toBeLessThan(12));
  await bubbles.nth(0).getByRole('button', { name: 'большое.jpg' }).click();
  const sent = await pictureOf(boris.page.getByRole('dialog', { name: 'Просмотр изображения' }).getByRole('img', { name: 'большое.jpg' }));
  expect([sent.width, sent.height]).toEqual([1600, 1200]);
  expect(sent.bytes.length).toBeLessThan(jpeg.length);
  await boris.page.keyboard.press('Escape');
  const small = await shownPicture(boris.page, 1);
  expect(small.src.startsWith('blob:')).toBe(true);
  expect([small.width, small.height]).toEqual([800, 600]);
  expect(Buffer.from(small.bytes).equals(png)).toBe(true);
  const gif = await shownPicture(boris.page, 2);
  expect(Buffer.from(gif.bytes).equals(GIF)).toBe(true);

  // The picture opens in the viewer; Esc closes it.
  await bubbles.nth(1).getByRole('button', { name: 'схема.png' }).click();
  const viewer = boris.page.getByRole('dialog', { name: 'Просмотр изображения' });
  await expect(viewer.getByRole('img', { name: 'схема.png' })).toBeVisible();
  await boris.page.keyboard.press('Escape');
  await expect(viewer).toHaveCount(0);
});

test('an attachment whose stored bytes do not match its key says so, and an HTML file is only ever saved', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис', READS_BLOBS);
  await openConversation(anna, boris);

  const html = Buffer.from('<!doctype html><title>ВЗЛОМ</title><h1 id="pwned">ВЗЛОМ</h1><script>parent.document.title = "ВЗЛОМ"</script>');
  await sendFiles(anna.page, [
    { name: 'страница.html', mimeType: 'text/html', buffer: html },
    { name: 'first.gif', mimeType: 'image/gif', buffer: GIF },
    { name: 'second.gif', mimeType: 'image/gif', buffer: GIF },
  ]);
  await expect(anna.page.locator('[data-testid="message"][data-delivery="sent"]')).toHaveCount(3, HEAVY);
  // The first picture's stored bytes become those of the second: sealed under another key.
  const [, first, second] = storedDmAttachments(service.data);
  copyFileSync(join(service.data, second!.url), join(service.data, first!.url));

  await openConversation(boris, anna);
  const bubbles = boris.page.getByTestId('message');
  await expect(bubbles.nth(1).getByTestId('attachment')).toHaveText('Не удалось расшифровать вложение');
  await expect(bubbles.nth(2).locator('img.attachment__image')).toBeVisible();

  const link = bubbles.nth(0).getByRole('link', { name: 'страница.html' });
  await expect(link).toHaveAttribute('download', 'страница.html');
  await expect(link).not.toHaveAttribute('target', /.+/);
  const kind = await link.evaluate(async (a: HTMLAnchorElement) => (await fetch(a.href)).headers.get('content-type'));
  expect(kind).toBe('application/octet-stream');
  const download = boris.page.waitForEvent('download');
  await link.click();
  const saved = await download;
  expect(saved.suggestedFilename()).toBe('страница.html');
  expect(readFileSync((await saved.path())!).equals(html)).toBe(true);
  expect(boris.context.pages()).toHaveLength(1);
  await expect(boris.page).not.toHaveTitle('ВЗЛОМ');
  await expect(boris.page.locator('#pwned, iframe, object, embed')).toHaveCount(0);
});

test('every upload shows its progress, and a failed one is sent again without choosing the file again', async ({ people }) => {
  // Large pictures and a throttled line: three times the usual test time.
  test.slow();
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  await openConversation(anna, boris);

  // The first attempt cannot reach the service.
  await anna.page.route('**/upload', (route) => route.abort('connectionrefused'));
  const file = { name: 'отчёт.pdf', mimeType: 'application/pdf', buffer: Buffer.alloc(2 * 1024 * 1024, 7) };
  await anna.page.getByTestId('attach-input').setInputFiles([file]);
  const item = anna.page.getByTestId('upload-item');
  await expect(item).toHaveAttribute('data-state', 'failed');
  await expect(item).toContainText('Не удалось загрузить файл на сервер');
  await expect(anna.page.getByTestId('attach-error')).toHaveText('Не удалось загрузить: 1');
  // Nothing can be sent while the only file failed.
  await expect(anna.page.locator('.composer__send')).toBeDisabled();

  // A slow line: the bar moves through the percentages.
  await anna.page.unroute('**/upload');
  const cdp = await anna.context.newCDPSession(anna.page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: 512 * 1024 });
  await anna.page.getByRole('button', { name: 'Повторить загрузку отчёт.pdf' }).click();
  const bar = item.getByRole('progressbar', { name: 'Загрузка отчёт.pdf' });
  await expect(bar).toBeVisible();
  await expect.poll(async () => Number(await bar.getAttribute('aria-valuenow'))).toBeGreaterThan(0);
  await expect(bar).toContainText(/\d+ %/);
  await expect(item).toHaveAttribute('data-state', 'done');
  await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
  await expect(anna.page.getByTestId('attach-error')).toHaveCount(0);

  await anna.page.getByRole('button', { name: 'Отправить' }).click();
  await expect(anna.page.locator('[data-testid="message"][data-delivery="sent"]')).toHaveCount(1, HEAVY);
  expect(storedDmAttachments(service.data).map((a) => [a.name, a.size])).toEqual([['отчёт.pdf', 12 + file.buffer.length + 16]]);
});

test('the materials panel gathers the whole history into tabs', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  await openConversation(anna, boris);

  const png = await drawPicture(anna.page, 64, 48, 'image/png', 1, 0);
  await sendFiles(anna.page, [{ name: 'фото.png', mimeType: 'image/png', buffer: png }], 'Смотри https://www.example.org/one и (https://example.net/two).');
  await sendFiles(anna.page, [{ name: 'голос.opus', mimeType: '', buffer: Buffer.from('OggS not really audio') }]);
  const contract = Buffer.from('%PDF-1.4 договор');
  await sendFiles(anna.page, [{ name: 'договор.pdf', mimeType: 'application/pdf', buffer: contract }]);
  await expect(anna.page.locator('[data-testid="message"][data-delivery="sent"]')).toHaveCount(3, HEAVY);

  await openConversation(boris, anna);
  await boris.page.getByRole('button', { name: 'Сведения' }).click();
  const panel = boris.page.getByTestId('materials');
  await expect(panel.getByText('Загружаем всю историю…')).toHaveCount(0);
  const tab = (name: string) => panel.getByRole('tab', { name: new RegExp(`^${name}`) });
  await expect(tab('Медиа')).toHaveAttribute('aria-selected', 'true');
  await expect(tab('Медиа')).toHaveAttribute('data-count', '1');
  await expect(tab('Ссылки')).toHaveAttribute('data-count', '2');
  await expect(tab('Голосовые')).toHaveAttribute('data-count', '1');
  await expect(tab('Файлы')).toHaveAttribute('data-count', '1');
  await expect(panel.getByTestId('materials-tile').locator('img')).toBeVisible();
  await expect(panel.getByTestId('materials-tile')).toContainText('Анна');

  await tab('Ссылки').click();
  const links = panel.getByTestId('materials-link');
  await expect(links).toHaveCount(2);
  await expect(links.nth(0)).toContainText('example.org');
  await expect(links.nth(1)).toHaveAttribute('href', 'https://example.net/two');

  // An encrypted file is decrypted on demand and saved under its name; its size is that of what was stored.
  await tab('Файлы').click();
  const card = panel.getByTestId('materials-file');
  await expect(card).toContainText('договор.pdf');
  await expect(card).toContainText('application/pdf · 51 Б');
  const download = boris.page.waitForEvent('download');
  await card.click();
  const saved = await download;
  expect(saved.suggestedFilename()).toBe('договор.pdf');
  expect(readFileSync((await saved.path())!).equals(contract)).toBe(true);
  await tab('Голосовые').click();
  const voice = panel.getByTestId('materials-voice');
  await expect(voice).toContainText('Голосовое сообщение');
  // Decrypted, but not real audio: the player stays with its placeholder bars.
  await expect(voice.getByTestId('voice-player').locator('.voice__bar')).toHaveCount(40);
});

/** A 16-bit mono WAV: a loud first half and a quiet second half. */
function wav(seconds: number, rate = 8000): Buffer {
  const n = seconds * rate;
  const out = Buffer.alloc(44 + n * 2);
  out.write('RIFF', 0);
  out.writeUInt32LE(36 + n * 2, 4);
  out.write('WAVEfmt ', 8);
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20);
  out.writeUInt16LE(1, 22);
  out.writeUInt32LE(rate, 24);
  out.writeUInt32LE(rate * 2, 28);
  out.writeUInt16LE(2, 32);
  out.writeUInt16LE(16, 34);
  out.write('data', 36);
  out.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) {
    const amplitude = i < n / 2 ? 0.8 : 0.04;
    out.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * amplitude * 32767), 44 + i * 2);
  }
  return out;
}

test('a voice message is decrypted, its waveform drawn from the decoded audio, and it plays and seeks', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  await openConversation(anna, boris);
  await sendFiles(anna.page, [{ name: 'голосовое.wav', mimeType: 'audio/wav', buffer: wav(4) }]);

  await openConversation(boris, anna);
  const player = boris.page.getByTestId('message').first().getByTestId('voice-player');
  await expect(player.locator('.voice__time')).toHaveText('0:04');
  const heights = () => player.locator('.voice__bar').evaluateAll((bars) => bars.map((b) => parseFloat((b as HTMLElement).style.height)));
  // The loud half fills its bars, the quiet half stays low: the bars come from the audio, not the placeholder.
  await expect.poll(async () => (await heights())[0]).toBe(100);
  const bars = await heights();
  expect(bars).toHaveLength(40);
  expect(Math.min(...bars.slice(0, 20))).toBeGreaterThan(90);
  expect(Math.max(...bars.slice(20))).toBeLessThan(15);

  // A press at four fifths of the waveform seeks there (3.2 s).
  const wave = player.locator('.voice__wave');
  const box = (await wave.boundingBox())!;
  await wave.click({ position: { x: box.width * 0.8, y: box.height / 2 } });
  await expect(player.locator('.voice__time')).toHaveText('0:03');
  await expect(player.locator('.voice__bar--played')).toHaveCount(32);

  await player.getByRole('button', { name: 'Воспроизвести' }).click();
  await expect(player.getByRole('button', { name: 'Пауза' })).toBeVisible();
  // The end of playback returns to the start and shows the duration again.
  await expect(player.getByRole('button', { name: 'Воспроизвести' })).toBeVisible();
  await expect(player.locator('.voice__time')).toHaveText('0:04');
  await expect(player.locator('.voice__bar--played')).toHaveCount(0);
});

test('an avatar opens large and zooms with the wheel and a double click, within its limits', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  const png = await drawPicture(boris.page, 300, 300, 'image/png', 1, 30);
  const form = { file: { name: 'me.png', mimeType: 'image/png', buffer: png } };
  const up = await (await boris.page.request.post(`${service.origin}/upload`, { headers: { Authorization: `Bearer ${boris.token}` }, multipart: form })).json();
  const set = await boris.page.request.post(`${service.origin}/auth/avatar`, { headers: { Authorization: `Bearer ${boris.token}` }, data: { url: up.url } });
  expect(set.ok()).toBe(true);
  // The conversation brings Boris, with his picture, into Anna's list.
  await sendDirectMessage(boris, service.origin, anna.id, 'Привет');
  await anna.page.goto(`${service.origin}/#/messages/${boris.id}`);
  // The header avatar opens the profile card, whose picture opens large.
  await anna.page.getByRole('button', { name: /^Открыть профиль / }).click();
  await anna.page.getByTestId('profile').getByRole('button', { name: 'Посмотреть аватар крупным планом' }).click();
  const viewer = anna.page.getByRole('dialog', { name: /^Аватар / });
  const img = viewer.getByRole('img');
  await expect(img).toBeVisible();
  await expect(img).toHaveCSS('cursor', 'zoom-in');

  const box = (await img.boundingBox())!;
  await anna.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await anna.page.mouse.wheel(0, -200);
  await expect.poll(async () => Number(await img.getAttribute('data-scale'))).toBeCloseTo(Math.exp(0.44), 2);
  await expect(img).toHaveCSS('cursor', 'grab');
  for (let i = 0; i < 5; i++) await anna.page.mouse.wheel(0, -1000);
  await expect(img).toHaveAttribute('data-scale', '5.000');

  // A double click when zoomed returns to rest; another zooms to 2.5.
  const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  await anna.page.mouse.dblclick(centre.x, centre.y);
  await expect(img).toHaveAttribute('data-scale', '1.000');
  await anna.page.mouse.dblclick(centre.x, centre.y);
  await expect(img).toHaveAttribute('data-scale', '2.500');

  // Presses on the picture keep the viewer; Esc closes it and reaches nothing behind: the profile card stays.
  await img.click();
  await expect(viewer).toBeVisible();
  await anna.page.keyboard.press('Escape');
  await expect(viewer).toHaveCount(0);
  await expect(anna.page.getByTestId('profile')).toBeVisible();
});

test('without encryption a file goes as it is: voice streams from the service with byte ranges, an HTML file is a download', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  // Anna's device loses its key store: her conversations cannot be encrypted.
  await anna.page.evaluate(
    () =>
      new Promise<void>((done) => {
        const r = indexedDB.deleteDatabase('solmarek-e2ee');
        r.onsuccess = r.onerror = r.onblocked = () => done();
      }),
  );
  await anna.page.reload();
  await anna.page.goto(`${service.origin}/#/messages/${boris.id}`);
  await expectConnected(anna.page);
  await expect(anna.page.getByTestId('e2e-status')).toHaveAttribute('data-status', 'unavailable');
  const voice = wav(2);
  const html = Buffer.from('<h1 id="pwned">ВЗЛОМ</h1>');
  await sendFiles(anna.page, [
    { name: 'голос.wav', mimeType: 'audio/wav', buffer: voice },
    { name: 'page.html', mimeType: 'text/html', buffer: html },
  ]);
  await expect(anna.page.locator('[data-testid="message"][data-delivery="sent"]')).toHaveCount(2, HEAVY);
  const stored = storedDmAttachments(service.data);
  expect(readFileSync(join(service.data, stored[0]!.url)).equals(voice)).toBe(true);

  const ranges: number[] = [];
  boris.page.on('response', (r) => {
    if (r.url().includes(stored[0]!.url) && r.request().headers()['range']) ranges.push(r.status());
  });
  await boris.page.goto(`${service.origin}/#/messages/${anna.id}`);
  const bubbles = boris.page.getByTestId('message');
  const player = bubbles.nth(0).getByTestId('voice-player');
  await expect(player.locator('.voice__time')).toHaveText('0:02');
  await expect(player.locator('audio')).toHaveAttribute('src', new RegExp(`${stored[0]!.url}\\?t=`));
  await player.getByRole('button', { name: 'Воспроизвести' }).click();
  await expect.poll(() => ranges).toContain(206);

  // A plain file opens outside the app through a single-use address: no media token goes to the browser.
  const link = bubbles.nth(1).getByRole('link', { name: 'page.html' });
  const served = boris.context.waitForEvent('response', (r) => r.url().includes(`${stored[1]!.url}?once=`));
  await link.click();
  const answer = await served;
  expect(answer.url()).not.toMatch(/[?&]t=/);
  expect(answer.headers()['content-type']).toBe('application/octet-stream');
  expect(answer.headers()['content-disposition']).toMatch(/^attachment/);
  const again = await boris.page.request.get(answer.url());
  expect(again.status()).toBe(403);
  await expect(boris.page.locator('#pwned')).toHaveCount(0);
});

/** A one-second WebM recorded from a canvas in the page. */
async function recordClip(page: Page): Promise<Buffer> {
  const base64 = await page.evaluate(async () => {
    const canvas = document.createElement('canvas');
    canvas.width = 160;
    canvas.height = 120;
    const ctx = canvas.getContext('2d')!;
    const stream = canvas.captureStream(15);
    const recorder = new MediaRecorder(stream, { mimeType: 'video/webm' });
    const parts: Blob[] = [];
    recorder.ondataavailable = (e) => parts.push(e.data);
    const stopped = new Promise((ok) => (recorder.onstop = ok));
    recorder.start();
    // Frames are drawn until the recording has a second of them.
    const started = performance.now();
    await new Promise<void>((done) => {
      const frame = () => {
        const t = performance.now() - started;
        ctx.fillStyle = `hsl(${Math.round(t / 3) % 360} 70% 50%)`;
        ctx.fillRect(0, 0, 160, 120);
        if (t < 1000) requestAnimationFrame(frame);
        else done();
      };
      frame();
    });
    recorder.stop();
    await stopped;
    const bytes = new Uint8Array(await new Blob(parts, { type: 'video/webm' }).arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  });
  return Buffer.from(base64, 'base64');
}

test('a video in the materials panel shows as a muted preview and plays in the viewer with its controls', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  await openConversation(anna, boris);
  await sendFiles(anna.page, [{ name: 'клип.webm', mimeType: 'video/webm', buffer: await recordClip(anna.page) }]);
  await expect(anna.page.locator('[data-testid="message"][data-delivery="sent"]')).toHaveCount(1, HEAVY);

  await openConversation(boris, anna);
  await boris.page.getByRole('button', { name: 'Сведения' }).click();
  const tile = boris.page.getByTestId('materials').getByTestId('materials-tile');
  const preview = tile.locator('video');
  await expect(preview).toHaveJSProperty('muted', true);
  await expect(preview).toHaveAttribute('src', /^blob:/);
  await tile.getByRole('button', { name: 'клип.webm' }).click();
  const viewer = boris.page.getByRole('dialog', { name: 'Просмотр видео' });
  const video = viewer.locator('video');
  await expect(video).toHaveJSProperty('controls', true);
  await expect.poll(() => video.evaluate((v: HTMLVideoElement) => v.currentTime)).toBeGreaterThan(0);
  await viewer.getByRole('button', { name: 'Закрыть' }).click();
  await expect(viewer).toHaveCount(0);
});
