import { describe, expect, it } from 'vitest';
import {
  findLinks,
  hostOf,
  isMaterial,
  materialsTabs,
  mergeMaterials,
  tabScrollRoom,
  tabScrollStep,
  type MaterialMessage,
} from '../../conversations/materials/materials';
import { loadWholeHistory } from '../../conversations/materials/wholeHistory';

const msg = (id: string, over: Partial<MaterialMessage> = {}): MaterialMessage => ({
  id,
  createdAt: `2026-03-0${id.length}T10:00:00.000Z`,
  content: '',
  ...over,
});

describe('links in a text', () => {
  it.each([
    ['см. (https://example.com/a).', ['https://example.com/a']],
    ['https://a.ru/x?y=1!?, и http://b.ru;', ['https://a.ru/x?y=1', 'http://b.ru']],
    ['<b>https://a.ru/p</b>', ['https://a.ru/p']],
    ['https://a.ru/wiki/Foo_(bar)', ['https://a.ru/wiki/Foo_(bar']],
    ['ftp://a.ru и https:// и просто текст', []],
  ])('%j → %j', (text, links) => {
    expect(findLinks(text)).toEqual(links);
  });

  it('names the host without a leading www.', () => {
    expect(hostOf('https://www.Example.com/x')).toBe('example.com');
    expect(hostOf('https://sub.www.ru/')).toBe('sub.www.ru');
  });
});

describe('what the materials panel lists', () => {
  it('two links and an image in one message: one media tile and two link cards', () => {
    const m = msg('m1', {
      content: 'вот https://one.example/a и https://two.example/b).',
      attachmentUrl: '/uploads/p.jpg',
      attachmentType: 'image/jpeg',
      attachmentName: 'p.jpg',
    });
    const tabs = materialsTabs([m]);
    expect(tabs.media.map((e) => e.source)).toEqual(['attachment']);
    expect(tabs.links.map((l) => l.url)).toEqual(['https://one.example/a', 'https://two.example/b']);
    expect([tabs.voice.length, tabs.files.length]).toEqual([0, 0]);
  });

  it('sorts attachments by kind, an .opus without a MIME type being voice, and GIF links into media', () => {
    const tabs = materialsTabs([
      msg('a', { attachmentUrl: '/uploads/v.opus', attachmentName: 'запись.opus', attachmentType: '' }),
      msg('b', { attachmentUrl: '/uploads/d.pdf', attachmentName: 'договор.pdf', attachmentType: 'application/pdf' }),
      msg('c', { attachmentUrl: '/uploads/m.mp4', attachmentType: 'video/mp4' }),
      msg('d', { content: 'https://media.example/cat.gif https://media.example/s.gif#sticker https://tenor.com/x.webp' }),
    ]);
    expect(tabs.voice.map((m) => m.id)).toEqual(['a']);
    expect(tabs.files.map((m) => m.id)).toEqual(['b']);
    expect(tabs.media.map((e) => (e.source === 'gif' ? e.label : e.kind))).toEqual(['video', 'GIF', 'Стикер', 'GIF']);
    expect(tabs.links).toEqual([]);
  });

  it.each([
    ['a pending copy', msg('pending:dm:1', { attachmentUrl: '/uploads/a.png' }), false],
    ['a message still sending', msg('x', { attachmentUrl: '/uploads/a.png', delivery: 'sending' }), false],
    ['a failed message', msg('x', { content: 'https://a.ru', delivery: 'error' }), false],
    ['a deleted message', msg('x', { attachmentUrl: '/uploads/a.png', deletedAt: '2026-03-01T00:00:00Z' }), false],
    ['plain text', msg('x', { content: 'привет' }), false],
    ['a link', msg('x', { content: 'https://a.ru' }), true],
    ['a file', msg('x', { attachmentUrl: '/uploads/a.bin' }), true],
  ])('%s belongs to the list: %s', (_name, m, belongs) => {
    expect(isMaterial(m)).toBe(belongs);
  });

  it('merges by id, the last copy winning, newest first, dropping what no longer qualifies', () => {
    const old = msg('1', { content: 'https://old.example', createdAt: '2026-01-01T00:00:00Z' });
    const mid = msg('2', { content: 'https://mid.example', createdAt: '2026-02-01T00:00:00Z' });
    const edited = { ...old, content: 'https://new.example' };
    const list = mergeMaterials([old], [mid, edited]);
    expect(list.map((m) => [m.id, m.content])).toEqual([
      ['2', 'https://mid.example'],
      ['1', 'https://new.example'],
    ]);
    // A message deleted later leaves the list once its new copy arrives.
    expect(mergeMaterials(list, [{ ...mid, deletedAt: '2026-02-02T00:00:00Z' }]).map((m) => m.id)).toEqual(['1']);
  });

  it('tab-row arrows: a step of 70 % of the row, at least 80 px, enabled with more than 6 px to go', () => {
    expect([tabScrollStep(300), tabScrollStep(100)]).toEqual([210, 80]);
    expect(tabScrollRoom(0, 500, 300)).toEqual({ back: false, forward: true });
    expect(tabScrollRoom(6, 500, 300)).toEqual({ back: false, forward: true });
    expect(tabScrollRoom(195, 500, 300)).toEqual({ back: true, forward: false });
  });
});

describe('whole history', () => {
  it('walks the pages until there are no more, opening each page', async () => {
    const asked: (string | undefined)[] = [];
    const pages: Record<string, { messages: string[]; hasMore: boolean; nextCursor?: string }> = {
      first: { messages: ['c', 'd'], hasMore: true, nextCursor: 'p2' },
      p2: { messages: ['a', 'b'], hasMore: false },
    };
    const all = await loadWholeHistory(
      async (before) => (asked.push(before), pages[before ?? 'first']!),
      async (page) => page.map((s) => s.toUpperCase()),
    );
    expect(asked).toEqual([undefined, 'p2']);
    expect(all).toEqual(['C', 'D', 'A', 'B']);
  });

  it('stops when a cursor comes back again, and passes a failure on', async () => {
    let calls = 0;
    const all = await loadWholeHistory(async () => (calls++, { messages: ['x'], hasMore: true, nextCursor: 'same' }));
    expect(calls).toBe(2);
    expect(all).toEqual(['x', 'x']);
    await expect(loadWholeHistory(() => Promise.reject(new Error('down')))).rejects.toThrow('down');
  });
});
