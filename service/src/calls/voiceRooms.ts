import type { Server } from 'socket.io';
import type { Db } from '../db/open.js';
import type { CommunityRooms } from '../media/roomAccess.js';
import { serverById } from '../store/communities.js';

export const voiceTexts = {
  unknownRoom: 'Голосовая комната не найдена',
  notMember: 'Вы не участник этого сообщества',
  badRequest: 'Некорректные данные',
  tooOften: 'Слишком частые входы в голосовые комнаты — подождите немного',
} as const;

export const SPATIAL_PREFIX = 'spatial:';
const MAX_ROOM_LENGTH = 200;

/** Why a person was put out of a room, as the client reads it. */
export type ForceLeaveReason = 'channel_deleted' | 'other_device' | 'kicked';

export interface Seat {
  room: string;
  /** The one client (socket) of the person that is in the room. */
  socketId: string;
  kind: 'voice' | 'spatial';
}

/** The community a voice room or spatial room belongs to, when the room exists. */
function communityOfRoom(db: Db, access: CommunityRooms, room: string): string | undefined {
  if (room.startsWith(SPATIAL_PREFIX)) {
    const id = room.slice(SPATIAL_PREFIX.length);
    return serverById(db, id) ? id : undefined;
  }
  return access.voiceRoomCommunity(room);
}

/**
 * Who sits in which community voice room or spatial room. One person is in at most one room, from one client:
 * entering from another client puts the first one out.
 */
export class VoiceRooms {
  private readonly seats = new Map<string, Seat>();

  constructor(
    private readonly io: Server,
    private readonly db: Db,
    private readonly access: CommunityRooms,
    private readonly changed: () => void,
    /** A seat was given up, for whatever reason: the spatial floor forgets the person's place. */
    private readonly seatGone: (userId: string, seat: Readonly<Seat>) => void = () => undefined,
  ) {}

  /** The answer to a join: the room is taken, or the refusal's text. */
  join(userId: string, socketId: string, room: unknown, kind: Seat['kind']): { ok: true } | { ok: false; error: string } {
    if (typeof room !== 'string' || room === '' || room.length > MAX_ROOM_LENGTH) return { ok: false, error: voiceTexts.badRequest };
    if (kind === 'spatial' !== room.startsWith(SPATIAL_PREFIX)) return { ok: false, error: voiceTexts.unknownRoom };
    const community = communityOfRoom(this.db, this.access, room);
    if (community === undefined) return { ok: false, error: voiceTexts.unknownRoom };
    if (!this.access.isMember(community, userId)) return { ok: false, error: voiceTexts.notMember };
    const previous = this.seats.get(userId);
    if (previous && previous.socketId !== socketId) this.putOut(previous, 'other_device');
    if (previous && (previous.socketId !== socketId || previous.room !== room)) this.seatGone(userId, previous);
    this.seats.set(userId, { room, socketId, kind });
    this.changed();
    return { ok: true };
  }

  /** Leaves the room of that kind when this client is the one in it. */
  leave(userId: string, socketId: string, kind: Seat['kind']): void {
    const seat = this.seats.get(userId);
    if (!seat || seat.socketId !== socketId || seat.kind !== kind) return;
    this.seats.delete(userId);
    this.seatGone(userId, seat);
    this.changed();
  }

  /** A client went away: its seat is given up. */
  disconnected(userId: string, socketId: string): void {
    const seat = this.seats.get(userId);
    if (seat?.socketId !== socketId) return;
    this.seats.delete(userId);
    this.seatGone(userId, seat);
    this.changed();
  }

  /** Puts everyone out of a room that no longer exists. */
  roomDeleted(room: string): void {
    let any = false;
    for (const [userId, seat] of this.seats) {
      if (seat.room !== room) continue;
      this.seats.delete(userId);
      this.seatGone(userId, seat);
      this.putOut(seat, 'channel_deleted');
      any = true;
    }
    if (any) this.changed();
  }

  /** Puts out whoever may no longer be in their room (a kick, a ban, a deleted community). */
  recheck(): void {
    let any = false;
    for (const [userId, seat] of this.seats) {
      const community = communityOfRoom(this.db, this.access, seat.room);
      if (community !== undefined && this.access.isMember(community, userId)) continue;
      this.seats.delete(userId);
      this.seatGone(userId, seat);
      // The client ends its stay on the community's own notice; this only closes the seat.
      this.putOut(seat, 'kicked');
      any = true;
    }
    if (any) this.changed();
  }

  /** Rooms and the people in them. */
  occupancy(): Map<string, string[]> {
    const rooms = new Map<string, string[]>();
    for (const [userId, seat] of this.seats) rooms.set(seat.room, [...(rooms.get(seat.room) ?? []), userId]);
    return rooms;
  }

  /** The community of a room that has people in it, for deciding who may see it. */
  communityOf(room: string): string | undefined {
    return communityOfRoom(this.db, this.access, room);
  }

  private putOut(seat: Seat, reason: ForceLeaveReason): void {
    this.io.to(seat.socketId).emit(seat.kind === 'spatial' ? 'spatial_force_leave' : 'voice_force_leave', { reason });
  }
}
