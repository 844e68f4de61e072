import { describe, expect, it } from 'vitest';
import { greeting, newestDiscussions, notificationCount } from '../../app/shell/homeLogic';
import { isSearchShortcut, localMatches, normaliseQuery, wantsContentSearch } from '../../app/shell/searchLogic';
import { badgeCount, plural } from '../../ui/dates';

describe('greeting by local hour', () => {
  it.each([
    [new Date(2026, 0, 1, 4, 59), 'Доброй ночи'],
    [new Date(2026, 0, 1, 5, 0), 'Доброе утро'],
    [new Date(2026, 0, 1, 11, 59), 'Доброе утро'],
    [new Date(2026, 0, 1, 12, 0), 'Добрый день'],
    [new Date(2026, 0, 1, 17, 59), 'Добрый день'],
    [new Date(2026, 0, 1, 18, 0), 'Добрый вечер'],
    [new Date(2026, 0, 1, 23, 59), 'Добрый вечер'],
  ])('%s', (at, text) => expect(greeting(at.getHours())).toBe(text));
});

describe('the plural rule', () => {
  it.each([
    [1, 'сообщество'],
    [2, 'сообщества'],
    [5, 'сообществ'],
    [11, 'сообществ'],
    [12, 'сообществ'],
    [14, 'сообществ'],
    [21, 'сообщество'],
    [22, 'сообщества'],
    [111, 'сообществ'],
    [0, 'сообществ'],
  ])('%i %s', (n, word) => expect(plural(n, 'сообщество', 'сообщества', 'сообществ')).toBe(word));
});

describe('the bell', () => {
  it('counts requests, unread messages, discussions and announcements; caps the badge at 99+', () => {
    const count = notificationCount({
      incoming: 2,
      unreadDms: { a: 40, b: 8 },
      unreadGroupDms: { g: 30 },
      unreadDiscussions: { d: { count: 15 } },
      unseenAnnouncements: 5,
    });
    expect(count).toBe(100);
    expect(badgeCount(count)).toBe('99+');
    expect(badgeCount(99)).toBe('99');
  });
});

describe('search', () => {
  const u = (id: string, username: string, displayName = '') => ({ id, username, displayName });
  const friends = [u('1', 'anna', 'Анна'), u('2', 'boris'), u('3', 'annette')];
  const conversations = [{ user: u('1', 'anna', 'Анна') }, { user: u('9', 'vanya', 'Ваня') }];
  const servers = [{ id: 's1', name: 'Клуб Аниме', ownerId: '1' }];
  const nameOf = (x: { displayName?: string | null; username: string }) => x.displayName || x.username;

  it('normalises the query and matches people, other conversation peers and communities', () => {
    const q = normaliseQuery('  АН ');
    expect(q).toBe('ан');
    const m = localMatches(q, friends, conversations, servers, nameOf);
    expect(m.people.map((p) => p.id)).toEqual(['1']);
    expect(m.conversations.map((p) => p.id)).toEqual(['9']);
    expect(m.communities.map((s) => s.id)).toEqual(['s1']);
  });

  it('asks the service only from two characters on', () => {
    expect([wantsContentSearch(''), wantsContentSearch('a'), wantsContentSearch('ab')]).toEqual([false, false, true]);
  });
});

describe('discussions of every community', () => {
  it('are joined and sorted by their last update, newest first', () => {
    const d = (id: string, updatedAt: string) => ({ id, title: id, updatedAt, serverId: 's', serverName: 'S' });
    const rows = newestDiscussions([[d('a', '2026-01-01T10:00:00Z'), d('b', '2026-01-03T10:00:00Z')], [d('c', '2026-01-02T10:00:00Z')]], 2);
    expect(rows.map((r) => r.id)).toEqual(['b', 'c']);
  });
});

describe('the search shortcut', () => {
  it.each([
    ['Ctrl+K on a Latin layout', { ctrlKey: true, metaKey: false, key: 'k', code: 'KeyK' }, true],
    ['Ctrl+Shift+K', { ctrlKey: true, metaKey: false, key: 'K', code: 'KeyK' }, true],
    ['⌘K', { ctrlKey: false, metaKey: true, key: 'k', code: 'KeyK' }, true],
    ['Ctrl+K on a Russian layout', { ctrlKey: true, metaKey: false, key: 'л', code: 'KeyK' }, true],
    ['Ctrl+K where a Latin layout puts k elsewhere (Dvorak)', { ctrlKey: true, metaKey: false, key: 'k', code: 'KeyV' }, true],
    ['Ctrl+T on Dvorak, at the place of K', { ctrlKey: true, metaKey: false, key: 't', code: 'KeyK' }, false],
    ['K without a modifier', { ctrlKey: false, metaKey: false, key: 'k', code: 'KeyK' }, false],
    ['Ctrl+Л on another place', { ctrlKey: true, metaKey: false, key: 'д', code: 'KeyL' }, false],
  ])('%s', (_n, e, expected) => {
    expect(isSearchShortcut(e)).toBe(expected);
  });
});
