import { describe, expect, it, vi } from 'vitest';
import { prepareImage, type DecodedImage, type ImageCodec } from '../../widgets/attachments/prepareImage';
import { MAX_PENDING, UploadQueue } from '../../widgets/attachments/uploadQueue';
import { decryptBytes } from '../../widgets/attachments/fileCrypto';
import type { UploadDescriptor } from '../../core/transport/transport';

// Node has no canvas: this codec stands in for decoding and encoding, and records what it was asked.
function codec(width: number, height: number, encodedSize: number | null | 'throw' = 1000) {
  const calls: { width: number; height: number; type: string; quality: number }[] = [];
  let decoded = 0;
  let closed = 0;
  const c: ImageCodec<DecodedImage> = {
    available: () => true,
    async decode() {
      decoded++;
      if (encodedSize === 'throw') throw new Error('cannot decode');
      return { width, height, close: () => void closed++ };
    },
    async encode(_img, w, h, type, quality) {
      calls.push({ width: w, height: h, type, quality });
      return encodedSize === null || encodedSize === 'throw' ? null : new Blob([new Uint8Array(encodedSize)], { type });
    },
  };
  return { c, calls, counts: () => ({ decoded, closed }) };
}

const fileOf = (size: number, type: string, name = 'photo') => new File([new Uint8Array(size)], name, { type });

describe('image preparation', () => {
  it('scales a 4000 × 3000 JPEG to 1600 × 1200 at quality 0.82 and keeps name and type', async () => {
    const { c, calls, counts } = codec(4000, 3000, 500_000);
    const out = await prepareImage(fileOf(3_000_000, 'image/jpeg', 'IMG_1.jpg'), c);
    expect(calls).toEqual([{ width: 1600, height: 1200, type: 'image/jpeg', quality: 0.82 }]);
    expect(out.size).toBe(500_000);
    expect([out.name, out.type]).toEqual(['IMG_1.jpg', 'image/jpeg']);
    expect(counts().closed).toBe(1);
  });

  it.each([
    ['an 800 × 600 PNG of 300 KB', 800, 600, 300 * 1024, 'image/png', 1000, false],
    ['a small image just over 1 MiB', 800, 600, 1048577, 'image/webp', 900_000, true],
    ['a tall image rounded to whole pixels', 1000, 3001, 2_000_000, 'image/png', 1000, true],
    ['a re-encoding that is not smaller', 4000, 3000, 400_000, 'image/jpeg', 400_000, true],
  ])('%s', async (_name, w, h, size, type, encoded, encodes) => {
    const { c, calls } = codec(w, h, encoded);
    const input = fileOf(size, type);
    const out = await prepareImage(input, c);
    expect(calls.length > 0).toBe(encodes);
    if (calls[0] && w === 1000) expect(calls[0]).toMatchObject({ width: 533, height: 1600 });
    expect(out === input).toBe(!encodes || encoded >= size);
  });

  it.each([
    ['a GIF (animations are never re-encoded)', fileOf(5_000_000, 'image/gif'), codec(4000, 3000)],
    ['an SVG', fileOf(5_000_000, 'image/svg+xml'), codec(4000, 3000)],
    ['a PDF', fileOf(5_000_000, 'application/pdf'), codec(4000, 3000)],
  ])('leaves %s untouched without decoding it', async (_name, input, { c, counts }) => {
    expect(await prepareImage(input, c)).toBe(input);
    expect(counts().decoded).toBe(0);
  });

  it.each([
    ['decoding fails', codec(4000, 3000, 'throw').c],
    ['encoding yields nothing', codec(4000, 3000, null).c],
    ['encoding yields an empty file', codec(4000, 3000, 0).c],
    ['the platform cannot decode images', { ...codec(4000, 3000).c, available: () => false }],
  ])('returns the chosen file when %s', async (_name, c) => {
    const input = fileOf(3_000_000, 'image/jpeg');
    expect(await prepareImage(input, c)).toBe(input);
  });
});

/** An upload the test finishes by hand, so the queue can be watched between steps. */
function manualUploads() {
  const calls: { file: File; progress: (f: number) => void; done: (d: UploadDescriptor) => void; fail: (e: Error) => void }[] = [];
  const upload = (file: File, progress: (f: number) => void) =>
    new Promise<UploadDescriptor>((done, fail) => calls.push({ file, progress, done, fail }));
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return { calls, upload, settle };
}

const descriptor = (name: string): UploadDescriptor => ({ url: `/uploads/${name}`, name, type: 'text/plain', size: 3 });

describe('upload queue', () => {
  it('uploads one file after another with its progress, and hands the finished ones over in order', async () => {
    const m = manualUploads();
    const q = new UploadQueue({ upload: m.upload, makePreview: () => null });
    const run = q.add([fileOf(3, 'text/plain', 'a.txt'), fileOf(3, 'text/plain', 'b.txt')], false);
    await m.settle();
    expect(m.calls).toHaveLength(1);
    expect(q.busy.value).toBe(true);
    m.calls[0]!.progress(0.42);
    expect(q.items.value.map((i) => [i.name, i.state, i.progress])).toEqual([
      ['a.txt', 'uploading', 0.42],
      ['b.txt', 'waiting', 0],
    ]);
    m.calls[0]!.done(descriptor('a.txt'));
    await m.settle();
    expect(m.calls).toHaveLength(2);
    m.calls[1]!.done(descriptor('b.txt'));
    await run;
    expect(q.busy.value).toBe(false);
    expect(q.takeReady().map((r) => [r.attachment.name, r.fileKey])).toEqual([
      ['a.txt', null],
      ['b.txt', null],
    ]);
    expect(q.items.value).toEqual([]);
  });

  it('retries a failed upload with the very bytes and key that were prepared, without preparing again', async () => {
    const m = manualUploads();
    let prepared = 0;
    const q = new UploadQueue({ upload: m.upload, makePreview: () => null, prepare: async (f) => (prepared++, f) });
    const run = q.add([new File(['секрет'], 's.txt', { type: 'text/plain' })], true);
    // Encryption runs before the upload starts.
    await vi.waitFor(() => expect(m.calls).toHaveLength(1));
    m.calls[0]!.fail(new Error('Сервер слишком долго принимает файл'));
    await run;
    const [failed] = q.items.value;
    expect([failed!.state, failed!.error, q.error.value]).toEqual(['failed', 'Сервер слишком долго принимает файл', 'Не удалось загрузить: 1']);
    expect(q.ready()).toEqual([]);

    const again = q.retry(failed!.id);
    await vi.waitFor(() => expect(m.calls).toHaveLength(2));
    expect(m.calls[1]!.file).toBe(m.calls[0]!.file);
    m.calls[1]!.done(descriptor('s.txt'));
    await again;
    expect(prepared).toBe(1);
    expect(q.error.value).toBe('');
    const [ready] = q.takeReady();
    // What went up is the encrypted file, and the kept key opens it.
    const plain = await decryptBytes(await m.calls[1]!.file.arrayBuffer(), ready!.fileKey!, 'text/plain');
    expect(await plain.text()).toBe('секрет');
  });

  it('takes at most ten files, says why, and a removed entry frees its preview and room', async () => {
    const released: string[] = [];
    const q = new UploadQueue({
      upload: async (f) => descriptor(f.name),
      makePreview: (f) => `blob:${f.name}`,
      releasePreview: (u) => released.push(u),
    });
    await q.add(Array.from({ length: 8 }, (_, i) => fileOf(1, 'image/png', `p${i}.png`)), false);
    await q.add(Array.from({ length: 5 }, (_, i) => fileOf(1, 'image/png', `n${i}.png`)), false);
    expect(q.items.value).toHaveLength(MAX_PENDING);
    expect(q.items.value.slice(8).map((i) => i.name)).toEqual(['n0.png', 'n1.png']);
    expect(q.error.value).toBe('Лимит — 10 файлов');
    await q.add([fileOf(1, 'image/png', 'x.png')], false);
    expect(q.error.value).toBe('Можно отправить не больше 10 файлов за раз');
    q.remove(q.items.value[0]!.id);
    expect(released).toEqual(['blob:p0.png']);
    expect(q.error.value).toBe('');
    q.dispose();
    expect(released).toHaveLength(10);
  });

  it('an entry removed while it waits is never uploaded', async () => {
    const m = manualUploads();
    const q = new UploadQueue({ upload: m.upload, makePreview: () => null });
    const run = q.add([fileOf(1, 'text/plain', 'a'), fileOf(1, 'text/plain', 'b')], false);
    await m.settle();
    q.remove(q.items.value[1]!.id);
    m.calls[0]!.done(descriptor('a'));
    await run;
    expect(m.calls.map((c) => c.file.name)).toEqual(['a']);
    expect(q.ready().map((r) => r.attachment.name)).toEqual(['a']);
  });

  it('a file that cannot be encrypted is never uploaded in the clear, and offers no retry', async () => {
    const m = manualUploads();
    const q = new UploadQueue({ upload: m.upload, makePreview: () => null, encrypt: () => Promise.reject(new Error('no crypto')) });
    await q.add([fileOf(3, 'text/plain', 'secret.txt')], true);
    expect(m.calls).toHaveLength(0);
    expect(q.items.value.map((i) => [i.state, i.error, i.canRetry])).toEqual([['failed', 'Не удалось зашифровать файл', false]]);
    expect(q.error.value).toBe('Не удалось загрузить: 1');
    await q.retry(q.items.value[0]!.id);
    expect(m.calls).toHaveLength(0);
  });
});

describe('a file sent on its own (a voice message)', () => {
  it.each([false, true])('goes up outside the tray, encrypted: %s, and opens with the key it comes back with', async (encrypt) => {
    const sent: File[] = [];
    const q = new UploadQueue({ upload: async (f) => (sent.push(f), { url: '/uploads/v', name: f.name, type: f.type, size: f.size }), makePreview: () => null });
    const voice = new File([new Uint8Array([1, 2, 3, 4])], 'Голосовое сообщение.webm', { type: 'audio/webm' });
    const ready = await q.uploadOne(voice, encrypt);
    expect(q.items.value).toEqual([]);
    expect([sent[0]!.name, sent[0]!.type]).toEqual(['Голосовое сообщение.webm', 'audio/webm']);
    expect(ready.attachment.name).toBe('Голосовое сообщение.webm');
    if (!encrypt) {
      expect(ready.fileKey).toBeNull();
      expect(sent[0]).toBe(voice);
      return;
    }
    const opened = await decryptBytes(await sent[0]!.arrayBuffer(), ready.fileKey!, 'audio/webm');
    expect([...new Uint8Array(await opened.arrayBuffer())]).toEqual([1, 2, 3, 4]);
  });

  it('rejects when the upload fails, leaving nothing behind in the tray', async () => {
    const q = new UploadQueue({ upload: async () => Promise.reject(new Error('Ошибка 500')), makePreview: () => null });
    await expect(q.uploadOne(new File(['x'], 'v.webm', { type: 'audio/webm' }), false)).rejects.toThrow('Ошибка 500');
    expect(q.items.value).toEqual([]);
  });
});
