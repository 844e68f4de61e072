import type { Community, Member, MemberRole } from '../core/api/records';

/** The viewer of a community: their id and whether they administer the whole service. */
export interface Viewer {
  id: string;
  isAdmin?: boolean;
}

export function memberOf(server: Community, userId: string): Member | undefined {
  return server.members?.find((m) => m.id === userId);
}

/** Rank of each role, lower is higher: the order of the members list and who may act on whom. */
const RANK: Record<MemberRole, number> = { owner: 0, admin: 1, moderator: 2, member: 3 };

/** A role this client does not know counts as a plain member. */
function knownRole(role: string | undefined): MemberRole {
  return role === 'owner' || role === 'admin' || role === 'moderator' ? role : 'member';
}

/** The role a member holds as shown: the community's owner is the owner whatever the entry says. */
export function shownRole(server: Community, member: Pick<Member, 'id' | 'role'>): MemberRole {
  return server.ownerId === member.id ? 'owner' : knownRole(member.role);
}

/** A user's role in the community; no member entry (or one without a role) counts as a plain member. */
export function roleOf(server: Community, userId: string): MemberRole {
  return shownRole(server, { id: userId, role: memberOf(server, userId)?.role });
}

export function rankOfRole(role: MemberRole): number {
  return RANK[role];
}

/** Rank of a user in the community: 0 for the owner, else the rank of the role held there. */
export function rankIn(server: Community, userId: string): number {
  return RANK[roleOf(server, userId)];
}

export function outranks(server: Community, actorId: string, targetId: string): boolean {
  return rankIn(server, actorId) < rankIn(server, targetId);
}

/** Owners, community administrators and service administrators manage a community. */
export function isManager(server: Community, viewer: Viewer): boolean {
  return viewer.isAdmin === true || rankIn(server, viewer.id) <= RANK.admin;
}

/** Managers and moderators moderate the community's discussions and members. */
export function moderates(server: Community, viewer: Viewer): boolean {
  return viewer.isAdmin === true || rankIn(server, viewer.id) <= RANK.moderator;
}

/** Deleting is the owner's and the service administrators' alone: the service refuses a community administrator. */
export function canDelete(server: Community, viewer: Viewer): boolean {
  return server.ownerId === viewer.id || viewer.isAdmin === true;
}

/** Only a member explicitly marked as not having accepted is stopped; staff never are. */
export function mustAcceptRules(server: Community, viewer: Viewer): boolean {
  if (server.onboardingEnabled !== true) return false;
  if (moderates(server, { id: viewer.id })) return false;
  return memberOf(server, viewer.id)?.rulesAccepted === false;
}

export type DirectoryFilter = 'all' | 'favorites' | 'owned';

/** Communities matching the typed query (name contains it, case aside) and the filter, in list order. */
export function filterCommunities(
  servers: Community[],
  query: string,
  filter: DirectoryFilter,
  viewerId: string,
  favorites: ReadonlySet<string>,
): Community[] {
  const q = query.trim().toLowerCase();
  return servers.filter(
    (s) =>
      (q === '' || s.name.toLowerCase().includes(q)) &&
      (filter === 'all' || (filter === 'owned' ? s.ownerId === viewerId : favorites.has(s.id))),
  );
}

/** Up to `max` member avatars and how many more there are ("+N"). */
export function shownMembers(server: Community, max = 5): { shown: Member[]; rest: number } {
  const all = server.members ?? [];
  return { shown: all.slice(0, max), rest: Math.max(0, all.length - max) };
}

/** How far the tab row scrolls to bring the next (or previous) partly hidden tab fully into view. */
export function scrollStep(
  tabs: { left: number; right: number }[],
  view: { left: number; right: number },
  direction: 'next' | 'previous',
  slack = 4,
): number {
  if (direction === 'next') {
    const tab = tabs.find((t) => t.right > view.right + slack);
    return tab ? tab.right - view.right + slack : 0;
  }
  const tab = [...tabs].reverse().find((t) => t.left < view.left - slack);
  return tab ? tab.left - view.left - slack : 0;
}
