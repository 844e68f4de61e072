import type { Community, Member } from '../../core/api/records';
import { plural } from '../../ui/dates';

/** People shown as chips in one overview section. */
export const CHIPS_MAX = 8;
/** Discussions the overview calls active. */
export const ACTIVE_DISCUSSIONS = 4;

export const channelCount = (n: number): string => `${n} ${plural(n, 'канал', 'канала', 'каналов')}`;

/** Members present in the online set, in the community's order. */
export function onlineMembers(server: Community, online: ReadonlySet<string>): Member[] {
  return (server.members ?? []).filter((m) => online.has(m.id));
}

export function ownerOf(server: Community): Member | null {
  return (server.members ?? []).find((m) => m.id === server.ownerId) ?? null;
}
