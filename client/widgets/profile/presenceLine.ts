import type { User } from '../../core/api/records';

/** What the presence line needs from the store. */
export interface PresenceSource {
  onlineIds: { value: ReadonlySet<string> };
  statusOf: (userId: string) => string | null;
  lastSeenLabel: (userId: string, timestamp: string | null | undefined) => string;
}

/** The line under a user's name: their status or "в сети" while online, else when they were last seen. */
export function presenceLine(store: PresenceSource, user: Pick<User, 'id' | 'lastSeenAt'>): string {
  if (store.onlineIds.value.has(user.id)) return store.statusOf(user.id) || 'в сети';
  return store.lastSeenLabel(user.id, user.lastSeenAt);
}
