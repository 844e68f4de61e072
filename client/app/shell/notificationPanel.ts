// What the notification panel lists, group by group, from the store's unread state.
import type { Announcement, Community, ConversationSummary, FriendRequest, GroupConversation } from '../../core/api/records';
import type { UnreadDiscussion } from '../../core/store/communitySlice';

export interface PanelInput {
  announcements: Announcement[];
  incoming: FriendRequest[];
  conversations: ConversationSummary[];
  unreadDms: Record<string, number>;
  groups: GroupConversation[];
  unreadGroupDms: Record<string, number>;
  unreadDiscussions: Record<string, UnreadDiscussion>;
  servers: Community[];
}

export interface UnreadDirect {
  peerId: string;
  row: ConversationSummary | null;
  count: number;
}
export interface UnreadGroup {
  groupId: string;
  group: GroupConversation | null;
  count: number;
}
export interface UnreadThread {
  discussionId: string;
  serverId: string;
  title: string;
  community: Community | null;
  count: number;
}

export interface PanelGroups {
  announcements: Announcement[];
  requests: FriendRequest[];
  directs: UnreadDirect[];
  groups: UnreadGroup[];
  discussions: UnreadThread[];
}

/** The panel's five groups in their order; each is empty when it has nothing to show. */
export function panelGroups(input: PanelInput): PanelGroups {
  const byPeer = new Map(input.conversations.map((c) => [c.user.id, c]));
  const byGroup = new Map(input.groups.map((g) => [g.id, g]));
  const byServer = new Map(input.servers.map((s) => [s.id, s]));
  // Unread conversations in the list's order first, then any the list does not hold yet.
  const unreadOf = <T>(counts: Record<string, number>, order: string[], make: (id: string, count: number) => T): T[] => {
    const ids = [...order.filter((id) => (counts[id] ?? 0) > 0), ...Object.keys(counts).filter((id) => !order.includes(id))];
    return ids.filter((id) => (counts[id] ?? 0) > 0).map((id) => make(id, counts[id]!));
  };
  return {
    announcements: input.announcements.slice(0, 3),
    requests: input.incoming,
    directs: unreadOf(
      input.unreadDms,
      input.conversations.map((c) => c.user.id),
      (peerId, count) => ({ peerId, row: byPeer.get(peerId) ?? null, count }),
    ),
    groups: unreadOf(
      input.unreadGroupDms,
      input.groups.map((g) => g.id),
      (groupId, count) => ({ groupId, group: byGroup.get(groupId) ?? null, count }),
    ),
    discussions: Object.entries(input.unreadDiscussions)
      .filter(([, d]) => d.count > 0)
      .map(([discussionId, d]) => ({
        discussionId,
        serverId: d.serverId,
        title: d.title,
        community: byServer.get(d.serverId) ?? null,
        count: d.count,
      })),
  };
}

export const panelIsEmpty = (g: PanelGroups): boolean =>
  g.announcements.length + g.requests.length + g.directs.length + g.groups.length + g.discussions.length === 0;
