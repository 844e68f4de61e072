import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { api, register, startService, type Account, type Running } from './helpers.js';

/** Decodes the first frame of a GIF with a 16-colour global table: enough to prove the files are real images. */
function firstFrame(gif: Buffer): { width: number; height: number; pixels: number[] } {
  expect(gif.subarray(0, 6).toString('ascii')).toBe('GIF89a');
  const width = gif.readUInt16LE(6);
  const height = gif.readUInt16LE(8);
  let at = 13 + 3 * (1 << ((gif[10]! & 7) + 1));
  while (gif[at] === 0x21) {
    at += 2;
    while (gif[at]! > 0) at += gif[at]! + 1;
    at++;
  }
  expect(gif[at]).toBe(0x2c);
  at += 10;
  const min = gif[at++]!;
  const data: number[] = [];
  while (gif[at]! > 0) {
    data.push(...gif.subarray(at + 1, at + 1 + gif[at]!));
    at += gif[at]! + 1;
  }
  const clear = 1 << min;
  let size = min + 1;
  let dict: number[][] = [];
  const reset = () => {
    dict = Array.from({ length: clear + 2 }, (_, i) => [i]);
    size = min + 1;
  };
  reset();
  const pixels: number[] = [];
  let prev: number[] | null = null;
  let bitPos = 0;
  for (;;) {
    let code = 0;
    for (let i = 0; i < size; i++, bitPos++) code |= ((data[bitPos >> 3]! >> (bitPos & 7)) & 1) << i;
    if (code === clear) {
      reset();
      prev = null;
      continue;
    }
    if (code === clear + 1) break;
    const entry: number[] = code < dict.length ? dict[code]! : [...prev!, prev![0]!];
    pixels.push(...entry);
    if (prev) dict.push([...prev, entry[0]!]);
    prev = entry;
    if (dict.length === 1 << size && size < 12) size++;
  }
  return { width, height, pixels };
}

describe('GIF catalogue and emoji images', () => {
  let svc: Running;
  let me: Account;
  beforeAll(async () => {
    svc = await startService();
    me = await register(svc.url, 'gifter');
  });
  afterAll(async () => svc?.stop());

  const search = (q: string, page: number, kind?: string) =>
    api(svc.url, 'GET', `/gifs?q=${encodeURIComponent(q)}&page=${page}${kind ? `&kind=${kind}` : ''}`, { token: me.token });

  it('pages the catalogue with hasNext and searches titles, per kind', async () => {
    const first = await search('', 1);
    expect(first.status).toBe(200);
    expect(first.body.items).toHaveLength(24);
    expect(first.body.hasNext).toBe(true);
    const second = await search('', 2);
    expect(second.body.hasNext).toBe(false);
    const ids = [...first.body.items, ...second.body.items].map((i: { id: string }) => i.id);
    expect(new Set(ids).size).toBe(ids.length);
    const item = first.body.items[0];
    expect(Object.keys(item).sort()).toEqual(['height', 'id', 'preview', 'title', 'url', 'width']);
    expect(item.url).toMatch(new RegExp(`^${svc.url}/gifs/files/.+\\.gif$`));

    const cats = await search('  КОТ ', 1, 'stickers');
    expect(cats.body.items.map((i: { title: string }) => i.title)).toEqual(['Кот машет']);
    expect((await search('нет такого', 1)).body).toEqual({ items: [], hasNext: false });
    expect((await search('', 1, 'videos')).status).toBe(400);
    expect((await search('', 0)).status).toBe(400);
    expect((await api(svc.url, 'GET', '/gifs?q=&page=1')).status).toBe(401);
  });

  it('serves catalogue media as real GIFs, directly and through the proxy, and nothing else', async () => {
    const item = (await search('', 1, 'stickers')).body.items[0];
    const full = await fetch(item.url);
    expect(full.headers.get('content-type')).toBe('image/gif');
    const frame = firstFrame(Buffer.from(await full.arrayBuffer()));
    expect([frame.width, frame.height]).toEqual([item.width, item.height]);
    expect(frame.pixels).toHaveLength(item.width * item.height);
    expect(new Set(frame.pixels).size).toBeGreaterThan(2);

    const viaProxy = await fetch(`${svc.url}/gifs/media?url=${encodeURIComponent(item.preview)}`);
    expect(viaProxy.status).toBe(200);
    expect(firstFrame(Buffer.from(await viaProxy.arrayBuffer())).width).toBe(60);

    for (const url of ['http://127.0.0.1:1/secret.gif', 'file:///etc/passwd', `${svc.url}/gifs/files/../../catalogue.json`, `${svc.url}/uploads/x.gif`, 'x']) {
      const r = await fetch(`${svc.url}/gifs/media?url=${encodeURIComponent(url)}`);
      expect(r.status, url).toBe(404);
    }
  });

  it.each([
    ['1f600', 200],
    ['2764-fe0f', 200],
    ['2764', 200],
    ['263a-fe0f', 200],
    ['2764-fe0f-200d-1f525', 200],
    ['1f44d-1f3fd', 200],
    ['0023-fe0f-20e3', 200],
    ['1f1f7-1f1fa', 200],
    ['0041', 404],
    ['..%2f..%2fpackage', 404],
    ['1F600', 404],
  ])('/emoji/%s.png → %i', async (name, status) => {
    const r = await fetch(`${svc.url}/emoji/${name}.png`);
    expect(r.status).toBe(status);
    if (status === 200) {
      expect(r.headers.get('content-type')).toBe('image/png');
      expect(Buffer.from(await r.arrayBuffer()).subarray(1, 4).toString('ascii')).toBe('PNG');
    }
  });
});
