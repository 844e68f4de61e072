import type { GroupConversation, User } from '../../core/api/records';

export const GROUP_MAX_MEMBERS = 10;
/** The creator is a member too, so a new group takes at most this many friends. */
export const GROUP_MAX_CHOSEN = GROUP_MAX_MEMBERS - 1;
export const GROUP_NAME_MIN = 2;
export const GROUP_NAME_MAX = 50;
export const GROUP_AVATAR_MAX_BYTES = 5 * 1024 * 1024;
export const GROUP_AVATAR_TYPES = ['image/png', 'image/jpeg', 'image/webp'];

export const membersLabel = (n: number) => `${n} участников`;

/** Friends whose shown name contains the query, compared in lower case by Russian rules. */
export function friendsMatching(friends: User[], nameOf: (u: User) => string, query: string): User[] {
  const q = query.trim().toLocaleLowerCase('ru');
  if (!q) return friends;
  return friends.filter((f) => nameOf(f).toLocaleLowerCase('ru').includes(q));
}

export const canCreateGroup = (name: string, chosen: number) => name.trim().length >= GROUP_NAME_MIN && chosen >= 2;

/** The friends who could still be added to the group. */
export const addableFriends = (friends: User[], group: GroupConversation) =>
  friends.filter((f) => !group.members.some((m) => m.id === f.id));

/** Whether one more ticked friend still fits in the group. */
export const roomForOneMore = (members: number, ticked: number) => members + ticked < GROUP_MAX_MEMBERS;

/**
 * The group on screen, from the store's list only: the store refetches it on every reconnection and on every change
 * of a group, so a removal or deletion missed while offline shows as gone. Gone only once the list has loaded.
 */
export function groupOnScreen(id: string, groups: GroupConversation[], settled: boolean): { group: GroupConversation | null; gone: boolean } {
  const group = groups.find((g) => g.id === id) ?? null;
  return { group, gone: group === null && settled };
}
