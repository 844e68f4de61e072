import { describe, expect, it } from 'vitest';
import type { Community, DiscussionSummary, Post } from '../../core/api/records';
import {
  chips,
  distinctAuthors,
  filterDiscussions,
  parseTags,
  popularTags,
  postCountText,
  recentlyActive,
  threadOrder,
  toggledReactions,
  type ChipFilter,
} from '../../communities/discussions/discussionLogic';
import { moderates } from '../../communities/standing';

const d = (id: string, extra: Partial<DiscussionSummary> = {}): DiscussionSummary => ({ id, title: id, ...extra });
const user = (id: string) => ({ id, username: id });
const post = (id: string, author: string, parentId?: string): Post => ({ id, author: user(author), content: id, createdAt: '', parentId });

describe('the tag field', () => {
  it('yields the trimmed non-empty parts only', () => {
    expect(parseTags(', дизайн ,, ui')).toEqual(['дизайн', 'ui']);
    expect(parseTags('  ,  ')).toEqual([]);
  });
});

describe('the discussion list filters', () => {
  const list = [
    d('a', { title: 'Новый дизайн', tags: ['ui', 'идеи'], pinned: true }),
    d('b', { title: 'Правила', preview: 'Обсуждаем UI-кит', tags: ['ui-kit'] }),
    d('c', { title: 'Встреча', tags: ['UI'] }),
  ];
  it.each([
    ['nothing', { pinned: false, tag: null, query: '' }, ['a', 'b', 'c']],
    ['pinned only', { pinned: true, tag: null, query: '' }, ['a']],
    ['a tag matched exactly', { pinned: false, tag: 'ui', query: '' }, ['a']],
    ['a query in title, preview or tags, any case', { pinned: false, tag: null, query: '  UI ' }, ['a', 'b', 'c']],
    ['a query with a tag', { pinned: false, tag: 'ui-kit', query: 'правила' }, ['b']],
    ['a query matching nothing', { pinned: false, tag: null, query: 'погода' }, []],
  ])('with %s', (_, filter, ids) => {
    expect(filterDiscussions(list, filter).map((x) => x.id)).toEqual(ids);
  });

  it.each([
    ['a tag chosen with pinned on keeps both', [chips.pinned, (f: ChipFilter) => chips.tag(f, 'идеи')], { pinned: true, tag: 'идеи' }],
    ['pinned after a tag clears the tag', [(f: ChipFilter) => chips.tag(f, 'ui'), chips.pinned], { pinned: true, tag: null }],
    ['pinned twice is off again', [chips.pinned, chips.pinned], { pinned: false, tag: null }],
    ['the tag chip cleared keeps pinned', [chips.pinned, (f: ChipFilter) => chips.tag(f, 'ui'), (f: ChipFilter) => chips.tag(f, null)], { pinned: true, tag: null }],
    ['"Все" clears both', [chips.pinned, (f: ChipFilter) => chips.tag(f, 'ui'), chips.all], { pinned: false, tag: null }],
  ])('chips: %s', (_, steps, end) => {
    expect(steps.reduce((f: ChipFilter, step) => step(f), chips.all())).toEqual(end);
  });
});

describe('the right panel', () => {
  it('ranks tags by use with ties in first-seen order, counting a tag once per discussion', () => {
    const list = [d('1', { tags: ['b', 'a', 'b'] }), d('2', { tags: ['c', 'a'] }), d('3', { tags: ['c'] }), d('4', { tags: ['b'] })];
    expect(popularTags(list)).toEqual([
      { tag: 'b', count: 2 },
      { tag: 'a', count: 2 },
      { tag: 'c', count: 2 },
    ]);
    expect(popularTags(list, 1)).toEqual([{ tag: 'b', count: 2 }]);
  });
  it('lists the four most recently updated discussions', () => {
    const at = (m: number) => new Date(Date.UTC(2026, 0, 1, 0, m)).toISOString();
    const list = [1, 5, 3, 2, 4].map((m) => d(`t${m}`, { updatedAt: at(m) }));
    expect(recentlyActive(list).map((x) => x.id)).toEqual(['t5', 't4', 't3', 't2']);
  });
});

describe('a thread', () => {
  it('puts each answer under its post, in order', () => {
    const posts = [post('p1', 'u1'), post('p2', 'u2'), post('a1', 'u3', 'p1'), post('a2', 'u2', 'p2'), post('a3', 'u1', 'p1')];
    expect(threadOrder(posts).map((e) => [e.post.id, e.answer])).toEqual([
      ['p1', false],
      ['a1', true],
      ['a3', true],
      ['p2', false],
      ['a2', true],
    ]);
    expect(distinctAuthors(posts).map((u) => u.id)).toEqual(['u1', 'u2', 'u3']);
  });

  it('toggles a reaction locally, and twice returns to the first state', () => {
    const start = [
      { emoji: '👍', count: 2, mine: false },
      { emoji: '🔥', count: 1, mine: true },
    ];
    expect(toggledReactions(start, '👍')).toEqual([
      { emoji: '👍', count: 3, mine: true },
      { emoji: '🔥', count: 1, mine: true },
    ]);
    expect(toggledReactions(start, '🔥')).toEqual([{ emoji: '👍', count: 2, mine: false }]);
    expect(toggledReactions(start, '🎉')).toEqual([...start, { emoji: '🎉', count: 1, mine: true }]);
    for (const e of ['👍', '🔥', '🎉']) expect(toggledReactions(toggledReactions(start, e), e)).toEqual(start);
  });

  it('counts posts with the Russian plural', () => {
    expect([1, 3, 5, 11, 21, 22].map(postCountText)).toEqual([
      '1 сообщение',
      '3 сообщения',
      '5 сообщений',
      '11 сообщений',
      '21 сообщение',
      '22 сообщения',
    ]);
  });

  it('gives moderation to the owner, service administrators, admins and moderators only', () => {
    const server: Community = {
      id: 's',
      name: 'Клуб',
      ownerId: 'owner',
      members: [
        { ...user('owner'), role: 'owner' },
        { ...user('adm'), role: 'admin' },
        { ...user('mod'), role: 'moderator' },
        { ...user('m'), role: 'member' },
      ],
    };
    expect(['owner', 'adm', 'mod', 'm'].map((id) => moderates(server, { id }))).toEqual([true, true, true, false]);
    expect(moderates(server, { id: 'm', isAdmin: true })).toBe(true);
  });
});
