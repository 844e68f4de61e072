import type { Community, ConversationSummary, User } from '../../core/api/records';

export const SEARCH_DELAY_MS = 300;
export const MIN_CONTENT_QUERY = 2;

export interface LocalMatches {
  people: User[];
  conversations: User[];
  communities: Community[];
}

/**
 * Ctrl+K (⌘K): by the letter on a Latin layout, by the key's place on any other (a Russian layout types «л»
 * there), so the shortcut works whatever layout is active.
 */
export function isSearchShortcut(e: Pick<KeyboardEvent, 'ctrlKey' | 'metaKey' | 'key' | 'code'>): boolean {
  if (!(e.ctrlKey || e.metaKey)) return false;
  const key = (e.key ?? '').toLowerCase();
  return /^[a-z]$/.test(key) ? key === 'k' : e.code === 'KeyK';
}

/** The query is the trimmed, lower-cased text. */
export function normaliseQuery(text: string): string {
  return text.trim().toLowerCase();
}

/** Matches computed at once from what the store holds. */
export function localMatches(
  query: string,
  friends: User[],
  conversations: ConversationSummary[],
  servers: Community[],
  nameOf: (u: User) => string,
): LocalMatches {
  if (!query) return { people: [], conversations: [], communities: [] };
  const people = friends.filter((f) => nameOf(f).toLowerCase().includes(query)).slice(0, 5);
  const taken = new Set(people.map((p) => p.id));
  const peers = conversations
    .map((c) => c.user)
    .filter((u): u is User => Boolean(u) && !taken.has(u.id) && nameOf(u).toLowerCase().includes(query))
    .slice(0, 4);
  const communities = servers.filter((s) => (s.name ?? '').toLowerCase().includes(query)).slice(0, 5);
  return { people, conversations: peers, communities };
}

/** Whether a query is long enough to ask the service for content matches. */
export function wantsContentSearch(query: string): boolean {
  return query.length >= MIN_CONTENT_QUERY;
}
