import { describe, expect, it, vi } from 'vitest';
import { pageCache, scanHistory, SCAN_PAGE } from '../../conversations/search/historyScan';
import { findMatches, highlightPieces, normalizeQuery } from '../../conversations/search/searchRules';
import { openedPart, type HistoryPart } from '../../conversations/view/adapter';
import type { ChatMessage } from '../../conversations/view/messageRules';

const msg = (id: string, content: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({
  id,
  senderId: 'a',
  content,
  createdAt: `2026-01-01T10:${id.padStart(2, '0')}:00Z`,
  ...extra,
});

describe('matching', () => {
  it('normalises with Russian case rules and trims', () => {
    expect(normalizeQuery('  ПРИВЕТ Ёж ')).toBe('привет ёж');
  });

  it('finds text and attachment names, newest first, never deleted messages', () => {
    const list = [
      msg('1', 'Отчёт готов'),
      msg('2', '', { attachmentName: 'ОТЧЁТ.pdf' }),
      msg('3', 'старый отчёт', { deletedAt: '2026-01-01T11:00:00Z' }),
      msg('4', 'ничего общего'),
      msg('5', 'отчёт ещё раз'),
    ];
    expect(findMatches(list, 'отчёт').map((m) => m.id)).toEqual(['5', '2', '1']);
    expect(findMatches(list, 'о')).toEqual([]);
    // The text and the name are joined by a line break, so a match cannot span them.
    expect(findMatches([msg('6', 'abc', { attachmentName: 'def' })], 'cd')).toEqual([]);
  });

  it.each([
    ['Привет, привет!', 'привет', [['Привет', true], [', ', false], ['привет', true], ['!', false]]],
    ['без совпадений', 'ок', [['без совпадений', false]]],
    ['аааа', 'аа', [['аа', true], ['аа', true]]],
    // A character whose lower case is longer (İ → i̇) still maps back to whole original characters.
    ['xİy', 'i̇y', [['x', false], ['İy', true]]],
  ])('marks matches in %s', (text, query, expected) => {
    expect(highlightPieces(text, query).map((p) => [p.text, p.match])).toEqual(expected);
  });
});

/** A history served newest page first; the cursor is the index of the oldest message handed out. */
function history(failAt?: number) {
  const calls: Array<[string, number]> = [];
  const loadPage = async (before: string, limit: number): Promise<HistoryPart<ChatMessage>> => {
    calls.push([before, limit]);
    if (failAt !== undefined && calls.length === failAt) throw new Error('down');
    const end = Number(before);
    const start = Math.max(0, end - limit);
    const messages = Array.from({ length: end - start }, (_, i) => msg(String(start + i), `m${start + i}`));
    return { messages, hasMore: start > 0, nextCursor: start > 0 ? String(start) : null };
  };
  const fetchPage = async (before: string, limit: number) => openedPart(await loadPage(before, limit));
  return { calls, fetchPage };
}

const plain = (page: HistoryPart<ChatMessage>) => async () => openedPart(page);

describe('whole-history scan', () => {
  it('reads every older page of 100 in order and counts as it goes', async () => {
    const h = history();
    const counts: number[] = [];
    const r = await scanHistory('300', 50, { fetchPage: h.fetchPage, current: () => true, counted: (n) => counts.push(n) });
    expect(h.calls).toEqual([['300', SCAN_PAGE], ['200', SCAN_PAGE], ['100', SCAN_PAGE]]);
    expect(counts).toEqual([150, 250, 350]);
    expect(r.kind).toBe('done');
    if (r.kind !== 'done') return;
    expect(r.messages.map((m) => m.id)).toEqual(Array.from({ length: 300 }, (_, i) => String(i)));
    expect(r).toMatchObject({ hasMore: false, nextCursor: null });
  });

  it('asks for the next pages while earlier ones are still opening, and counts page by page in order', async () => {
    const h = history();
    const release = new Map<string, () => void>();
    const counts: number[] = [];
    const done = scanHistory('300', 0, {
      fetchPage: async (before, limit) => {
        const part = await h.fetchPage(before, limit);
        return { ...part, open: () => new Promise<ChatMessage[]>((resolve) => release.set(before, () => resolve(part.open()))) };
      },
      current: () => true,
      counted: (n) => counts.push(n),
    });
    await vi.waitFor(() => expect([...release.keys()]).toEqual(['300', '200', '100']));
    // Nothing has opened yet, so nothing is counted; a later page opening first waits for the earlier ones.
    release.get('100')!();
    await Promise.resolve();
    expect(counts).toEqual([]);
    release.get('300')!();
    await vi.waitFor(() => expect(counts).toEqual([100]));
    release.get('200')!();
    await vi.waitFor(() => expect(counts).toEqual([100, 200, 300]));
    const r = await done;
    expect(r.kind === 'done' && (r.messages as Array<{ id: string }>).map((m) => m.id)).toEqual(Array.from({ length: 300 }, (_, i) => String(i)));
  });

  it('stops asking for pages once one fails to open, and rejects', async () => {
    const h = history();
    const r = scanHistory('1000', 0, {
      fetchPage: async (before, limit) => {
        const part = await h.fetchPage(before, limit);
        return before === '900' ? { ...part, open: async () => Promise.reject(new Error('unreadable')) } : part;
      },
      current: () => true,
      counted: () => undefined,
    });
    await expect(r).rejects.toThrow('unreadable');
    expect(h.calls.length).toBeLessThan(10);
  });

  it('drops everything once superseded, and rejects on a failed page', async () => {
    let live = true;
    const h = history();
    const r = await scanHistory('1000', 0, {
      fetchPage: async (b, l) => {
        const page = await h.fetchPage(b, l);
        if (h.calls.length === 2) live = false;
        return page;
      },
      current: () => live,
      counted: () => undefined,
    });
    expect(r).toEqual({ kind: 'cancelled' });
    expect(h.calls).toHaveLength(2);

    const failing = history(3);
    await expect(scanHistory('1000', 0, { fetchPage: failing.fetchPage, current: () => true, counted: () => undefined })).rejects.toThrow('down');
  });

  it('stops on an empty page or a cursor the service repeats', async () => {
    const empty = await scanHistory('x', 0, {
      fetchPage: plain({ messages: [], hasMore: true, nextCursor: 'y' }),
      current: () => true,
      counted: () => undefined,
    });
    expect(empty).toMatchObject({ kind: 'done', messages: [], hasMore: false });
    let calls = 0;
    const loop = await scanHistory('x', 0, {
      fetchPage: async () => ((calls += 1), openedPart({ messages: [msg(String(calls), 't')], hasMore: true, nextCursor: 'x' })),
      current: () => true,
      counted: () => undefined,
    });
    expect(calls).toBe(1);
    expect(loop.kind).toBe('done');
  });
});

describe('pages read while the search is open', () => {
  const scanOver = (fetchPage: (before: string) => Promise<unknown>) =>
    scanHistory('300', 0, { fetchPage: fetchPage as never, current: () => true, counted: () => undefined });

  it('reads ahead once, and every scan after that, restarted or not, reads the same pages without asking again', async () => {
    const h = history();
    let opened = 0;
    const cache = pageCache(async (before: string, limit: number) => {
      const part = await h.fetchPage(before, limit);
      return { ...part, open: () => ((opened += 1), part.open()) };
    });
    const reading = cache.readAhead('300', () => true);
    const first = await scanOver((b) => cache.fetchPage(b));
    await reading;
    const again = await scanOver((b) => cache.fetchPage(b));
    expect(h.calls).toEqual([['300', SCAN_PAGE], ['200', SCAN_PAGE], ['100', SCAN_PAGE]]);
    expect(opened).toBe(3);
    for (const r of [first, again]) expect(r.kind === 'done' && r.messages.length).toBe(300);
  });

  it('opens a page a slice at a time where the page offers it, and only once', async () => {
    const h = history();
    const ways: string[] = [];
    const cache = pageCache(async (before: string, limit: number) => {
      const part = await h.fetchPage(before, limit);
      return { ...part, open: () => (ways.push('whole'), part.open()), openInSlices: () => (ways.push('sliced'), part.open()) };
    });
    const r = await scanOver((b) => cache.fetchPage(b));
    expect(r.kind === 'done' && (r.messages as Array<{ id: string }>).map((m) => m.id)).toEqual(Array.from({ length: 300 }, (_, i) => String(i)));
    expect(ways).toEqual(['sliced', 'sliced', 'sliced']);
  });

  it('forgets a page that failed, so a retry asks the service again, and stops reading ahead at the failure', async () => {
    const h = history(2);
    const cache = pageCache(h.fetchPage);
    await cache.readAhead('300', () => true);
    expect(h.calls.map(([b]) => b)).toEqual(['300', '200']);
    await expect(scanOver((b) => cache.fetchPage(b))).resolves.toMatchObject({ kind: 'done' });
    expect(h.calls.map(([b]) => b)).toEqual(['300', '200', '200', '100']);

    let failOpen = true;
    const unreadable = pageCache(async (before: string, limit: number) => {
      const part = await history().fetchPage(before, limit);
      return before === '200' && failOpen ? { ...part, open: async () => Promise.reject(new Error('unreadable')) } : part;
    });
    await expect(scanOver((b) => unreadable.fetchPage(b))).rejects.toThrow('unreadable');
    failOpen = false;
    await expect(scanOver((b) => unreadable.fetchPage(b))).resolves.toMatchObject({ kind: 'done' });
  });

  it('stops reading ahead once the search no longer wants the pages', async () => {
    const h = history();
    const cache = pageCache(h.fetchPage);
    let live = true;
    await cache.readAhead('1000', () => {
      if (h.calls.length === 2) live = false;
      return live;
    });
    expect(h.calls).toHaveLength(2);
  });
});
