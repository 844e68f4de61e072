import type { User } from '../../core/api/records';

export type FriendsFilter = 'all' | 'online' | 'favorites' | 'requests';

export const FRIENDS_FILTERS: ReadonlyArray<{ id: FriendsFilter; label: string }> = [
  { id: 'all', label: 'Все друзья' },
  { id: 'online', label: 'В сети' },
  { id: 'favorites', label: 'Избранные' },
  { id: 'requests', label: 'Заявки' },
];

export interface FriendsInput {
  friends: User[];
  online: ReadonlySet<string>;
  favorites: ReadonlySet<string>;
  incomingCount: number;
  nameOf: (user: User) => string;
}

const collator = new Intl.Collator('ru');

/** The filter counts; they count every friend, whatever the search. */
export function filterCounts({ friends, online, favorites, incomingCount }: FriendsInput): Record<FriendsFilter, number> {
  return {
    all: friends.length,
    online: friends.filter((f) => online.has(f.id)).length,
    favorites: friends.filter((f) => favorites.has(f.id)).length,
    requests: incomingCount,
  };
}

/** Friends whose shown name contains the query in any letter case, sorted by shown name. */
export function searchFriends(input: FriendsInput, query: string): User[] {
  const q = query.trim().toLowerCase();
  const named = input.friends.map((f) => ({ f, name: input.nameOf(f) }));
  return named
    .filter(({ name }) => name.toLowerCase().includes(q))
    .sort((a, b) => collator.compare(a.name, b.name))
    .map(({ f }) => f);
}

/** What the list of a filter shows: the search's matches, narrowed to those online or favourite. */
export function friendsOfFilter(input: FriendsInput, filter: FriendsFilter, query: string): User[] {
  const matches = searchFriends(input, query);
  if (filter === 'online') return matches.filter((f) => input.online.has(f.id));
  if (filter === 'favorites') return matches.filter((f) => input.favorites.has(f.id));
  return matches;
}
