import type { Server, Socket } from 'socket.io';
import type { Db } from '../db/open.js';
import type { CommunityRooms } from '../media/roomAccess.js';
import { handle } from '../realtime/handler.js';
import { userRoom, type Hub } from '../realtime/hub.js';
import { isPlainObject } from '../http/validate.js';
import { presenceAudience } from '../store/people.js';
import { WindowLimit } from '../util/windowLimit.js';
import { DEFAULT_RING_MS, DirectCalls } from './directCalls.js';
import { VoiceRooms, voiceTexts } from './voiceRooms.js';
import { floorCoordinate, SpatialRooms } from './spatialRooms.js';
import { userById } from '../store/users.js';

export interface CallServiceOptions {
  /** How long an unanswered call rings (tests shorten it). */
  ringMs?: number;
}

// A person enters a room or places a call by a click: a handful a minute is plenty, a stream of them is refused.
const JOINS_PER_WINDOW = 20;
const INVITES_PER_WINDOW = 20;
const LIMIT_WINDOW_MS = 60_000;

type Occupants = Record<string, Array<{ userId: string }>>;

/**
 * Calls and voice rooms on the realtime channel: the call events between the parties, entering and leaving
 * community rooms, and the occupancy (`voice_state`) each user may see.
 */
export class CallService {
  readonly calls: DirectCalls;
  readonly rooms: VoiceRooms;
  readonly spatial: SpatialRooms;
  private readonly joins = new WindowLimit(JOINS_PER_WINDOW, LIMIT_WINDOW_MS);
  private readonly invites = new WindowLimit(INVITES_PER_WINDOW, LIMIT_WINDOW_MS);
  private publishPending: ReturnType<typeof setImmediate> | null = null;

  constructor(
    private readonly io: Server,
    private readonly db: Db,
    hub: Hub,
    private readonly access: CommunityRooms,
    options: CallServiceOptions = {},
  ) {
    const changed = () => this.publish();
    this.spatial = new SpatialRooms(io, (userId) => {
      const row = userById(db, userId);
      return row ? { username: row.username, name: row.display_name || row.username, avatarUrl: row.avatar_url } : undefined;
    });
    this.rooms = new VoiceRooms(io, db, access, changed, (userId, seat) => {
      if (seat.kind === 'spatial') this.spatial.gone(userId);
    });
    this.calls = new DirectCalls(
      db,
      {
        hub,
        toSocket: (socketId, event, payload) => void io.to(socketId).emit(event, payload),
        toOtherClients: (userId, socketId, event, payload) => void io.to(userRoom(userId)).except(socketId).emit(event, payload),
        isOnline: (userId) => this.isOnline(userId),
        changed,
      },
      options.ringMs ?? DEFAULT_RING_MS,
    );
  }

  private isOnline(userId: string): boolean {
    return (this.io.sockets.adapter.rooms.get(userRoom(userId))?.size ?? 0) > 0;
  }

  /** The call and room events of one connected client. */
  attach(socket: Socket, userId: string): void {
    const target = (p: unknown): string | undefined => (isPlainObject(p) && typeof p.toUserId === 'string' ? p.toUserId : undefined);
    const roomOf = (p: unknown): unknown => (isPlainObject(p) ? p.room : undefined);

    socket.on('call_invite', (p: unknown) => {
      const to = target(p);
      if (!to || !this.invites.allow(userId)) return;
      const room = roomOf(p);
      if (room === undefined || room === null) this.calls.start(userId, socket.id, to);
      else this.calls.invite(userId, room, to);
    });
    socket.on('call_accept', (p: unknown) => this.calls.accept(userId, socket.id, roomOf(p)));
    socket.on('call_decline', (p: unknown) => this.calls.decline(userId, socket.id, roomOf(p)));
    socket.on('call_cancel', () => this.calls.cancel(userId));
    socket.on('call_end', () => this.calls.leave(userId));

    const join = (kind: 'voice' | 'spatial', room: unknown) => {
      if (!this.joins.allow(userId)) return { ok: false, error: voiceTexts.tooOften };
      return this.rooms.join(userId, socket.id, room, kind);
    };
    handle(socket, 'voice_join', (p) => join('voice', p));
    handle(socket, 'spatial_join', (p) => {
      const room = isPlainObject(p) ? p.room : undefined;
      const x = floorCoordinate(isPlainObject(p) ? p.x : undefined, 0.5);
      const y = floorCoordinate(isPlainObject(p) ? p.y : undefined, 0.5);
      if (x === undefined || y === undefined) return { ok: false, error: voiceTexts.badRequest };
      const answer = join('spatial', room);
      if (answer.ok) this.spatial.enter(userId, socket.id, room as string, x, y);
      return answer;
    });
    socket.on('spatial_move', (p: unknown) => {
      if (!isPlainObject(p)) return;
      const x = floorCoordinate(p.x, Number.NaN);
      const y = floorCoordinate(p.y, Number.NaN);
      if (x === undefined || y === undefined || Number.isNaN(x) || Number.isNaN(y)) return;
      this.spatial.move(userId, socket.id, x, y);
    });
    socket.on('spatial_react', (p: unknown) => void this.spatial.react(userId, socket.id, isPlainObject(p) ? p.emoji : undefined));
    socket.on('voice_leave', () => this.rooms.leave(userId, socket.id, 'voice'));
    socket.on('spatial_leave', () => this.rooms.leave(userId, socket.id, 'spatial'));

    socket.emit('voice_state', this.stateFor(userId, new Map()));
  }

  /** A client went away: its room seat goes; its calls end when it was the user's last client. */
  disconnected(userId: string, socketId: string): void {
    this.rooms.disconnected(userId, socketId);
    if (!this.isOnline(userId)) this.calls.gone(userId);
  }

  /** Access may have changed (a kick, a ban, a removed community): seats that lost it are given up. */
  recheck(): void {
    this.rooms.recheck();
  }

  dispose(): void {
    this.calls.dispose();
    this.spatial.dispose();
    if (this.publishPending) clearImmediate(this.publishPending);
    this.publishPending = null;
  }

  /** Everyone connected gets their picture again; changes within one turn share one round. */
  private publish(): void {
    if (this.publishPending) return;
    this.publishPending = setImmediate(() => {
      this.publishPending = null;
      const memberships = new Map<string, boolean>();
      const sent = new Set<string>();
      for (const socket of this.io.sockets.sockets.values()) {
        const userId = socket.data.userId as string | undefined;
        if (!userId || sent.has(userId)) continue;
        sent.add(userId);
        this.io.to(userRoom(userId)).emit('voice_state', this.stateFor(userId, memberships));
      }
    });
  }

  /**
   * The rooms one viewer may see: community rooms of communities they belong to, whole; call rooms with only
   * the people whose presence they may learn.
   */
  private stateFor(viewerId: string, memberships: Map<string, boolean>): Occupants {
    const out: Occupants = {};
    for (const [room, users] of this.rooms.occupancy()) {
      const community = this.rooms.communityOf(room);
      if (community === undefined) continue;
      const key = `${community}:${viewerId}`;
      let member = memberships.get(key);
      if (member === undefined) {
        member = this.access.isMember(community, viewerId);
        memberships.set(key, member);
      }
      if (member) out[room] = users.map((userId) => ({ userId }));
    }
    const calls = this.calls.occupancy();
    if (calls.size > 0) {
      const audience = presenceAudience(this.db, viewerId);
      for (const [room, users] of calls) {
        const seen = users.filter((u) => u === viewerId || audience.has(u));
        if (seen.length > 0) out[room] = seen.map((userId) => ({ userId }));
      }
    }
    return out;
  }
}
