import { describe, expect, it } from 'vitest';
import type { DirectMessage, User } from '../../core/api/records';
import { directAdapter, type DirectAdapterDeps } from '../../conversations/direct/directAdapter';
import { pageCache } from '../../conversations/search/historyScan';

const me = { id: 'me', username: 'me' } as User;
const peer = { id: 'p', username: 'p' } as User;
const sealed = (i: number): DirectMessage =>
  ({
    id: `m${i}`,
    senderId: i % 2 ? 'me' : 'p',
    recipientId: i % 2 ? 'p' : 'me',
    content: `sealed:${i}`,
    createdAt: new Date(Date.UTC(2026, 0, 1, 10, 0, i)).toISOString(),
    replyTo: i === 7 ? { id: 'm1', content: 'sealed:1' } : null,
  }) as DirectMessage;

/** A page of 45 sealed messages; the envelope opens `sealed:N` to `text N` and notes how many it got each time. */
function page() {
  const batches: number[] = [];
  const deps = {
    me,
    peer: () => peer,
    token: 'T',
    api: {
      getDmMessages: async () => ({ messages: Array.from({ length: 45 }, (_, i) => sealed(i)), hasMore: true, nextCursor: 'c', peerReadAt: new Date(Date.UTC(2026, 0, 1, 10, 0, 20)).toISOString() }),
    },
    envelope: {
      openMessages: async <M extends DirectMessage>(_peer: string, list: M[]) => {
        batches.push(list.length);
        const open = (c: string) => c.replace('sealed:', 'text ');
        return list.map((m) => ({ ...m, content: open(m.content), replyTo: m.replyTo ? { ...m.replyTo, content: open(m.replyTo.content) } : null }));
      },
    },
  } as unknown as DirectAdapterDeps;
  return { adapter: directAdapter('p', deps), batches };
}

describe('a direct history page opened a slice at a time', () => {
  it('gives what opening it whole gives: order, texts, quotes and delivery, in slices of at most 20', async () => {
    const whole = page();
    const part = await whole.adapter.fetchPage!('c0', 100);
    const expected = await part.open();
    const sliced = page();
    const got = await (await sliced.adapter.fetchPage!('c0', 100)).openInSlices!();
    expect(got).toEqual(expected);
    expect(got.map((m) => m.content)).toEqual(Array.from({ length: 45 }, (_, i) => `text ${i}`));
    expect(got[7]!.replyTo?.content).toBe('text 1');
    // Own messages up to the peer's read mark are read, later ones only sent.
    expect([got[19]!.delivery, got[21]!.delivery, got[20]!.delivery]).toEqual(['read', 'sent', 'sent']);
    // A range of the page opens to the same messages as that range of the whole.
    const ranged = await page().adapter.fetchPage!('c0', 100);
    expect([...(await ranged.openRange!(25, 45)), ...(await ranged.openRange!(0, 25))]).toEqual([...expected.slice(25), ...expected.slice(0, 25)]);
    expect(whole.batches).toEqual([45]);
    expect(sliced.batches).toEqual([20, 20, 5]);
  });
});

describe('a scan through sealed pages', () => {
  it('asks for the next page before opening any envelope of the page that gave its cursor', async () => {
    const log: string[] = [];
    const deps = {
      me,
      peer: () => peer,
      token: 'T',
      api: {
        getDmMessages: async (_peer: string, _limit: number, before: string) => {
          log.push(`fetch ${before}`);
          const n = Number(before.slice(1));
          return { messages: [sealed(n)], hasMore: n < 2, nextCursor: n < 2 ? `c${n + 1}` : '', peerReadAt: null };
        },
      },
      envelope: {
        openMessages: async <M extends DirectMessage>(_peer: string, list: M[]) => {
          log.push(`open ${list.map((m) => m.id).join()}`);
          return list;
        },
      },
    } as unknown as DirectAdapterDeps;
    const adapter = directAdapter('p', deps);
    const cache = pageCache((before, limit) => adapter.fetchPage!(before, limit));
    await cache.readAhead('c0', () => true);
    await Promise.all(['c0', 'c1', 'c2'].map(async (c) => (await cache.fetchPage(c)).open()));
    expect(log.slice(0, 3)).toEqual(['fetch c0', 'fetch c1', 'fetch c2']);
    expect(log.slice(3).sort()).toEqual(['open m0', 'open m1', 'open m2']);
  });
});
