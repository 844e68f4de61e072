import type { DiscussionSummary } from '../../core/api/records';
import { parseTime } from '../../ui/dates';

/** The greeting by local hour. */
export function greeting(hour: number): string {
  if (hour < 5) return 'Доброй ночи';
  if (hour < 12) return 'Доброе утро';
  if (hour < 18) return 'Добрый день';
  return 'Добрый вечер';
}

/** The bell's count: incoming requests, unread direct, group and discussion messages, unseen announcements. */
export function notificationCount(parts: {
  incoming: number;
  unreadDms: Record<string, number>;
  unreadGroupDms: Record<string, number>;
  unreadDiscussions: Record<string, { count: number }>;
  unseenAnnouncements: number;
}): number {
  const sum = (o: Record<string, number>) => Object.values(o).reduce((a, b) => a + (Number(b) || 0), 0);
  const discussions = Object.values(parts.unreadDiscussions).reduce((a, d) => a + (d.count || 0), 0);
  return parts.incoming + sum(parts.unreadDms) + sum(parts.unreadGroupDms) + discussions + parts.unseenAnnouncements;
}

export interface CommunityDiscussion extends DiscussionSummary {
  serverId: string;
  serverName: string;
}

/** Joins the discussions of every community, newest update first. */
export function newestDiscussions(lists: CommunityDiscussion[][], limit: number): CommunityDiscussion[] {
  return lists
    .flat()
    .sort((a, b) => (parseTime(b.updatedAt) ?? 0) - (parseTime(a.updatedAt) ?? 0))
    .slice(0, limit);
}
