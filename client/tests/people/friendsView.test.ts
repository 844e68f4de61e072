import { describe, expect, it } from 'vitest';
import type { User } from '../../core/api/records';
import { filterCounts, friendsOfFilter, type FriendsInput } from '../../people/friends/friendsView';

const friends: User[] = [
  { id: 'f1', username: 'zoya', displayName: 'Зоя' },
  { id: 'f2', username: 'alex', displayName: '' },
  { id: 'f3', username: 'boris', displayName: 'Борис' },
  { id: 'f4', username: 'ivan', displayName: 'Иван' },
];
const nicknames: Record<string, string> = { f4: 'Ёжик' };

const input: FriendsInput = {
  friends,
  online: new Set(['f1', 'f4']),
  favorites: new Set(['f3', 'f4', 'community-1']),
  incomingCount: 2,
  nameOf: (u) => nicknames[u.id] ?? (u.displayName || u.username),
};
const names = (list: User[]) => list.map((u) => input.nameOf(u));

describe('friends screen lists', () => {
  it.each([
    // Russian collation: Cyrillic names first, Ё beside Е, Latin ones after.
    ['', 'all', ['Борис', 'Ёжик', 'Зоя', 'alex']],
    ['', 'online', ['Ёжик', 'Зоя']],
    ['', 'favorites', ['Борис', 'Ёжик']],
    // The nickname is what is searched, in any letter case; the login behind it is not.
    ['ЁЖ', 'all', ['Ёжик']],
    ['ivan', 'all', []],
    ['  о ', 'all', ['Борис', 'Зоя']],
    ['о', 'online', ['Зоя']],
    ['ALEX', 'favorites', []],
  ] as const)('query %j in %s shows %j, sorted by shown name', (query, filter, expected) => {
    expect(names(friendsOfFilter(input, filter, query))).toEqual(expected);
  });

  it('counts every friend whatever the search, favourites only among friends, requests as incoming', () => {
    expect(filterCounts(input)).toEqual({ all: 4, online: 2, favorites: 2, requests: 2 });
  });
});
