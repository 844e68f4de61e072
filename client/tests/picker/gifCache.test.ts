import { describe, expect, it } from 'vitest';
import { memoryStore } from '../../core/platform/keyValueStore';
import { createGifCache, FRESH_MS, MAX_ENTRIES, STALE_MS, trendingKey } from '../../widgets/picker/gifCache';
import type { GifKind, GifPage } from '../../widgets/picker/gifTypes';
import { pickerStorage } from '../../widgets/picker/pickerStorage';

function stand() {
  let clock = 1_000_000;
  const calls: string[] = [];
  const pending: Array<{ key: string; resolve: (p: GifPage) => void; reject: (e: Error) => void }> = [];
  const session = memoryStore();
  const cache = createGifCache({
    session,
    now: () => clock,
    search: (q, page, kind) =>
      new Promise<GifPage>((resolve, reject) => {
        const key = `${kind}|${q}|${page}`;
        calls.push(key);
        pending.push({ key, resolve, reject });
      }),
  });
  const page = (tag: string): GifPage => ({ items: [{ id: tag, url: `https://e.org/${tag}.gif`, preview: '', title: tag, width: 1, height: 1 }], hasNext: false });
  const answer = async (tag: string) => {
    const p = pending.shift()!;
    p.resolve(page(tag));
    await Promise.resolve();
  };
  return { cache, calls, pending, session, page, answer, advance: (ms: number) => (clock += ms) };
}

describe('GIF search cache', () => {
  it('shares one request between overlapping lookups of the same key (query trimmed, case folded)', async () => {
    const s = stand();
    const a = s.cache.get('gifs', ' Кот ', 1);
    const b = s.cache.get('gifs', 'кот', 1);
    const other = s.cache.get('stickers', 'кот', 1);
    expect(s.calls).toEqual(['gifs|Кот|1', 'stickers|кот|1']);
    await s.answer('one');
    await s.answer('two');
    expect((await a).items[0]!.id).toBe('one');
    expect(await b).toBe(await a);
    expect((await other).items[0]!.id).toBe('two');
  });

  it('uses a fresh entry directly, shows a stale one while refreshing, and fetches an expired one', async () => {
    const s = stand();
    const first = s.cache.get('gifs', 'q', 1);
    await s.answer('v1');
    await first;
    s.advance(FRESH_MS - 1);
    expect((await s.cache.get('gifs', 'q', 1)).items[0]!.id).toBe('v1');
    expect(s.calls).toHaveLength(1);

    s.advance(2);
    expect((await s.cache.get('gifs', 'q', 1)).items[0]!.id).toBe('v1');
    expect(s.calls).toHaveLength(2);
    await s.answer('v2');
    expect((await s.cache.get('gifs', 'q', 1)).items[0]!.id).toBe('v2');

    s.advance(STALE_MS);
    const expired = s.cache.get('gifs', 'q', 1);
    expect(s.calls).toHaveLength(3);
    await s.answer('v3');
    expect((await expired).items[0]!.id).toBe('v3');
  });

  it('a failed request reaches the caller and is not remembered', async () => {
    const s = stand();
    const p = s.cache.get('gifs', 'x', 2);
    s.pending.shift()!.reject(new Error('Нет связи'));
    await expect(p).rejects.toThrow('Нет связи');
    void s.cache.get('gifs', 'x', 2);
    expect(s.calls).toHaveLength(2);
  });

  it(`holds at most ${MAX_ENTRIES} entries, dropping the oldest added`, async () => {
    const s = stand();
    for (let i = 0; i <= MAX_ENTRIES; i++) {
      const p = s.cache.get('gifs', `q${i}`, 1);
      await s.answer(`r${i}`);
      await p;
    }
    expect(s.cache.size()).toBe(MAX_ENTRIES);
    void s.cache.get('gifs', 'q1', 1);
    expect(s.calls).toHaveLength(MAX_ENTRIES + 1);
    void s.cache.get('gifs', 'q0', 1);
    expect(s.calls.at(-1)).toBe('gifs|q0|1');
  });

  it('keeps the first trending page in the session store and reads it back after a restart of the cache', async () => {
    const s = stand();
    const p = s.cache.get('stickers', '', 1);
    await s.answer('hot');
    await p;
    const stored = JSON.parse(s.session.get(trendingKey('stickers'))!);
    expect(stored.data.items[0].id).toBe('hot');
    expect(stored.staleUntil - stored.freshUntil).toBe(STALE_MS - FRESH_MS);

    const again = createGifCache({ session: s.session, now: () => stored.freshUntil - 1, search: () => Promise.reject(new Error('no call expected')) });
    expect((await again.get('stickers', '  ', 1)).items[0]!.id).toBe('hot');

    const kinds: GifKind[] = ['gifs'];
    for (const bad of ['{', JSON.stringify({ data: { items: 'x' }, freshUntil: 1, staleUntil: 2 })]) {
      const session = memoryStore({ [trendingKey(kinds[0]!)]: bad });
      let asked = 0;
      const c = createGifCache({ session, search: async () => (asked++, s.page('net')) });
      expect((await c.get('gifs', '', 1)).items[0]!.id).toBe('net');
      expect(asked).toBe(1);
    }
  });
});

describe('picker storage', () => {
  const item = (id: string) => ({ id, url: `https://e.org/${id}.gif`, preview: '', title: id, width: 1, height: 1 });

  it('toggles favourites newest first and cuts them to 100', () => {
    const store = memoryStore();
    const p = pickerStorage(store, 'u1');
    for (let i = 0; i < 101; i++) p.toggleFavourite('gifs', item(`g${i}`));
    const favs = p.favourites('gifs');
    expect(favs).toHaveLength(100);
    expect(favs[0]!.id).toBe('g100');
    expect(p.toggleFavourite('gifs', item('g50')).some((f) => f.id === 'g50')).toBe(false);
    expect(store.get('smk:media:fav:gifs:u1')).not.toBeNull();
    expect(pickerStorage(store, 'u2').favourites('gifs')).toEqual([]);
  });

  it('counts choices, orders by count then recency, cuts emoji to 48, and leaves favourites out of most used', () => {
    let t = 0;
    const store = memoryStore();
    const p = pickerStorage(store, 'u1', () => ++t);
    for (let i = 0; i < 50; i++) p.count('emoji', String.fromCodePoint(0x1f600 + i));
    p.count('emoji', '😂');
    p.count('emoji', '😂');
    p.count('emoji', '😀');
    const top = p.mostUsedEmoji();
    expect(top.slice(0, 3)).toEqual(['😂', '😀', String.fromCodePoint(0x1f600 + 49)]);
    expect(top).toHaveLength(24);
    expect(JSON.parse(store.get('smk:media:freq:emoji:u1')!)).toHaveLength(48);

    p.count('gifs', item('a'));
    p.count('gifs', item('b'));
    p.count('gifs', item('a'));
    p.toggleFavourite('gifs', item('a'));
    expect(p.mostUsed('gifs').map((i) => i.id)).toEqual(['b']);
  });

  it('unreadable storage counts as empty', () => {
    const store = memoryStore({ 'smk:media:freq:emoji:u1': '{"x":1}', 'smk:media:fav:gifs:u1': 'не json' });
    const p = pickerStorage(store, 'u1');
    expect(p.mostUsedEmoji()).toEqual([]);
    expect(p.favourites('gifs')).toEqual([]);
    p.count('emoji', '👍');
    expect(p.mostUsedEmoji()).toEqual(['👍']);
  });
});
