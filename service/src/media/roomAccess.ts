import type { Db } from '../db/open.js';
import { isMember } from '../store/groups.js';
import { blockedEitherWay } from '../store/people.js';
import { userById } from '../store/users.js';

/**
 * What the media server needs to know about communities: whether a user belongs to one, and which community
 * a voice room belongs to. Without it community rooms are refused.
 */
export interface CommunityRooms {
  isMember(communityId: string, userId: string): boolean;
  /** The community of a voice channel; undefined when the id is not a voice channel. */
  voiceRoomCommunity(channelId: string): string | undefined;
}

/** The calls running now: whom a grown call has taken in besides its two parties. */
export interface CallRosters {
  mayJoin(room: string, userId: string): boolean;
}

export type RoomVerdict = { ok: true } | { ok: false; status: 403 | 404; error: string };

export const roomTexts = {
  notFound: 'Комната не найдена',
  forbidden: 'Нет доступа к этой комнате',
} as const;

const CALL_PREFIX = 'dmcall:';
const GROUP_CALL_PREFIX = 'dmcall:group:';
const SPATIAL_PREFIX = 'spatial:';

/** The room of a direct call between two users: the same name whichever of them starts it. */
export function directCallRoom(a: string, b: string): string {
  return CALL_PREFIX + [a, b].sort().join(':');
}

/** The room of a group's call. */
export function groupCallRoom(groupId: string): string {
  return GROUP_CALL_PREFIX + groupId;
}

const allowed: RoomVerdict = { ok: true };
const notFound: RoomVerdict = { ok: false, status: 404, error: roomTexts.notFound };
const forbidden: RoomVerdict = { ok: false, status: 403, error: roomTexts.forbidden };

/**
 * Whether a user may enter a media room: a direct call's two parties (unless one has blocked the other) and the
 * friends the running call has invited, a group's members for its call, a community's members for its voice
 * rooms and its spatial room.
 */
export function checkRoomAccess(
  db: Db,
  communities: CommunityRooms | undefined,
  userId: string,
  room: string,
  rosters?: CallRosters,
): RoomVerdict {
  if (room.startsWith(GROUP_CALL_PREFIX)) {
    return isMember(db, room.slice(GROUP_CALL_PREFIX.length), userId) ? allowed : forbidden;
  }
  if (room.startsWith(CALL_PREFIX)) {
    const parties = room.slice(CALL_PREFIX.length).split(':');
    if (parties.length !== 2 || parties[0] === parties[1] || room !== directCallRoom(parties[0], parties[1])) return notFound;
    if (!parties.includes(userId)) return rosters?.mayJoin(room, userId) ? allowed : forbidden;
    const other = parties[0] === userId ? parties[1] : parties[0];
    if (!userById(db, other)) return notFound;
    return blockedEitherWay(db, userId, other) ? forbidden : allowed;
  }
  if (!communities) return notFound;
  if (room.startsWith(SPATIAL_PREFIX)) {
    return communities.isMember(room.slice(SPATIAL_PREFIX.length), userId) ? allowed : forbidden;
  }
  const community = communities.voiceRoomCommunity(room);
  if (community === undefined) return notFound;
  return communities.isMember(community, userId) ? allowed : forbidden;
}
