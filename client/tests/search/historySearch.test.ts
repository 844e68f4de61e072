import { describe, expect, it } from 'vitest';
import { scanHistory, SCAN_PAGE } from '../../conversations/search/historyScan';
import { findMatches, highlightPieces, normalizeQuery } from '../../conversations/search/searchRules';
import type { HistoryPart } from '../../conversations/view/adapter';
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
  return { calls, loadPage };
}

describe('whole-history scan', () => {
  it('reads every older page of 100 in order and counts as it goes', async () => {
    const h = history();
    const counts: number[] = [];
    const r = await scanHistory('300', 50, { loadPage: h.loadPage, current: () => true, counted: (n) => counts.push(n) });
    expect(h.calls).toEqual([['300', SCAN_PAGE], ['200', SCAN_PAGE], ['100', SCAN_PAGE]]);
    expect(counts).toEqual([150, 250, 350]);
    expect(r.kind).toBe('done');
    if (r.kind !== 'done') return;
    expect(r.messages.map((m) => m.id)).toEqual(Array.from({ length: 300 }, (_, i) => String(i)));
    expect(r).toMatchObject({ hasMore: false, nextCursor: null });
  });

  it('drops everything once superseded, and rejects on a failed page', async () => {
    let live = true;
    const h = history();
    const r = await scanHistory('1000', 0, {
      loadPage: async (b, l) => {
        const page = await h.loadPage(b, l);
        if (h.calls.length === 2) live = false;
        return page;
      },
      current: () => live,
      counted: () => undefined,
    });
    expect(r).toEqual({ kind: 'cancelled' });
    expect(h.calls).toHaveLength(2);

    const failing = history(3);
    await expect(scanHistory('1000', 0, { loadPage: failing.loadPage, current: () => true, counted: () => undefined })).rejects.toThrow('down');
  });

  it('stops on an empty page or a cursor the service repeats', async () => {
    const empty = await scanHistory('x', 0, {
      loadPage: async () => ({ messages: [], hasMore: true, nextCursor: 'y' }),
      current: () => true,
      counted: () => undefined,
    });
    expect(empty).toMatchObject({ kind: 'done', messages: [], hasMore: false });
    let calls = 0;
    const loop = await scanHistory('x', 0, {
      loadPage: async () => ((calls += 1), { messages: [msg(String(calls), 't')], hasMore: true, nextCursor: 'x' }),
      current: () => true,
      counted: () => undefined,
    });
    expect(calls).toBe(1);
    expect(loop.kind).toBe('done');
  });
});
