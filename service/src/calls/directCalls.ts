import type { Db } from '../db/open.js';
import type { Hub } from '../realtime/hub.js';
import { directCallRoom } from '../media/roomAccess.js';
import { areFriends, blockedEitherWay } from '../store/people.js';
import { publicUser, userById } from '../store/users.js';

/** How long an unanswered call rings before it ends. */
export const DEFAULT_RING_MS = 30_000;

/** Why a call could not be placed, as the caller's client reads it. */
export type UnavailableReason = 'busy' | 'already_in_call' | 'timeout' | 'offline';

interface Ring {
  /** Who invited this person. */
  by: string;
  timer: ReturnType<typeof setTimeout>;
}

interface Call {
  room: string;
  /** People in the call: the caller from the start, everyone else once they accepted. */
  members: Set<string>;
  /** People being rung: the first callee, and friends invited into the running call. */
  ringing: Map<string, Ring>;
}

/** What the registry needs of the realtime side. */
export interface CallLinks {
  hub: Hub;
  /** Sends to one client (socket) only. */
  toSocket(socketId: string, event: string, payload: unknown): void;
  /** Sends to the user's clients except one. */
  toOtherClients(userId: string, exceptSocketId: string, event: string, payload: unknown): void;
  isOnline(userId: string): boolean;
  changed(): void;
}

/** Friends, or members of one group, may call each other; a block in either direction forbids it. */
export function mayCall(db: Db, a: string, b: string): boolean {
  if (a === b || blockedEitherWay(db, a, b)) return false;
  if (areFriends(db, a, b)) return true;
  return (
    db
      .prepare('SELECT 1 FROM group_members x JOIN group_members y ON y.group_id = x.group_id WHERE x.user_id = ? AND y.user_id = ? LIMIT 1')
      .get(a, b) !== undefined
  );
}

/**
 * Direct calls and the group calls they grow into: who rings whom, who is in which call, and the roster that
 * admits an invited friend to the call's media room.
 */
export class DirectCalls {
  private readonly calls = new Map<string, Call>();
  /** The call each member is in. */
  private readonly callOf = new Map<string, string>();

  constructor(
    private readonly db: Db,
    private readonly links: CallLinks,
    private readonly ringMs: number = DEFAULT_RING_MS,
  ) {}

  /** Whether the user belongs to the call of that room now: in it, or being rung into it. */
  mayJoin(room: string, userId: string): boolean {
    const call = this.calls.get(room);
    return !!call && (call.members.has(userId) || call.ringing.has(userId));
  }

  /** Rooms of running calls and their members. */
  occupancy(): Map<string, string[]> {
    const out = new Map<string, string[]>();
    for (const call of this.calls.values()) if (call.members.size >= 2) out.set(call.room, [...call.members]);
    return out;
  }

  /** A new direct call from the socket's user. */
  start(callerId: string, socketId: string, calleeId: string): void {
    const refuse = (reason: UnavailableReason) => this.links.toSocket(socketId, 'call_unavailable', { reason });
    const callee = userById(this.db, calleeId);
    // Someone who may not be called reads as away: a blocked caller learns nothing more.
    if (!callee || !mayCall(this.db, callerId, calleeId)) return refuse('offline');
    const busy = this.busyReason(calleeId);
    if (busy) return refuse(busy);
    if (!this.links.isOnline(calleeId)) return refuse('offline');
    // A caller still in another call leaves it for the new one.
    if (this.callOf.has(callerId)) this.leave(callerId);
    const room = directCallRoom(callerId, calleeId);
    if (this.calls.has(room)) return refuse('busy');
    const call: Call = { room, members: new Set([callerId]), ringing: new Map() };
    this.calls.set(room, call);
    this.callOf.set(callerId, room);
    this.links.toSocket(socketId, 'call_ringing', { room });
    this.ring(call, calleeId, callerId);
  }

  /** A member invites one more person into the running call. */
  invite(inviterId: string, room: unknown, inviteeId: string): void {
    if (typeof room !== 'string') return;
    const call = this.calls.get(room);
    if (!call || !call.members.has(inviterId) || call.members.has(inviteeId) || call.ringing.has(inviteeId)) return;
    if (!userById(this.db, inviteeId) || !mayCall(this.db, inviterId, inviteeId)) return;
    if (this.busyReason(inviteeId) || !this.links.isOnline(inviteeId)) return;
    this.ring(call, inviteeId, inviterId);
  }

  accept(userId: string, socketId: string, room: unknown): void {
    const call = typeof room === 'string' ? this.calls.get(room) : undefined;
    const ring = call?.ringing.get(userId);
    if (!call || !ring) {
      // The call is over (cancelled, timed out, ended): the client that answered late returns to idle.
      if (typeof room === 'string') this.links.toSocket(socketId, 'call_ended', { room });
      return;
    }
    clearTimeout(ring.timer);
    call.ringing.delete(userId);
    if (this.callOf.has(userId)) this.leave(userId);
    call.members.add(userId);
    this.callOf.set(userId, call.room);
    this.links.hub.toUser(ring.by, 'call_accepted', { room: call.room });
    // The user's other clients stop ringing.
    this.links.toOtherClients(userId, socketId, 'call_canceled', { room: call.room });
    this.links.changed();
  }

  decline(userId: string, socketId: string | null, room: unknown): void {
    const call = typeof room === 'string' ? this.calls.get(room) : undefined;
    const ring = call?.ringing.get(userId);
    if (!call || !ring) return;
    clearTimeout(ring.timer);
    call.ringing.delete(userId);
    if (socketId) this.links.toOtherClients(userId, socketId, 'call_canceled', { room: call.room });
    // Only the first callee's answer ends the call; a friend who would not join a running call changes nothing.
    if (this.waitingOnly(call)) {
      this.links.hub.toUser(ring.by, 'call_declined', { room: call.room });
      this.end(call);
    }
  }

  /** The caller hangs up before anyone answered (or after, if the answer crossed the hang-up). */
  cancel(userId: string): void {
    const room = this.callOf.get(userId);
    const call = room ? this.calls.get(room) : undefined;
    if (!call) return;
    if (this.waitingOnly(call)) this.end(call);
    else this.leave(userId);
  }

  /** A member leaves the call; the last two ending it ends it for both. */
  leave(userId: string): void {
    const room = this.callOf.get(userId);
    const call = room ? this.calls.get(room) : undefined;
    this.callOf.delete(userId);
    if (!call) return;
    call.members.delete(userId);
    if (call.members.size >= 2) {
      this.links.hub.toUsers(call.members, 'call_participant_left', { room: call.room, userId });
      this.links.changed();
      return;
    }
    this.links.hub.toUsers(call.members, 'call_ended', { room: call.room });
    this.end(call);
  }

  /** The user's last client went away: as if they hung up, or declined what was ringing. */
  gone(userId: string): void {
    if (this.callOf.has(userId)) this.cancel(userId);
    for (const call of [...this.calls.values()]) if (call.ringing.has(userId)) this.decline(userId, null, call.room);
  }

  dispose(): void {
    for (const call of this.calls.values()) for (const ring of call.ringing.values()) clearTimeout(ring.timer);
    this.calls.clear();
    this.callOf.clear();
  }

  private busyReason(userId: string): UnavailableReason | undefined {
    const room = this.callOf.get(userId);
    const call = room ? this.calls.get(room) : undefined;
    if (call) return call.members.size >= 2 ? 'already_in_call' : 'busy';
    for (const c of this.calls.values()) if (c.ringing.has(userId)) return 'busy';
    return undefined;
  }

  /** Nobody has answered yet: the caller alone, waiting. */
  private waitingOnly(call: Call): boolean {
    return call.members.size <= 1;
  }

  private ring(call: Call, userId: string, by: string): void {
    const timer = setTimeout(() => this.unanswered(call, userId), this.ringMs);
    call.ringing.set(userId, { by, timer });
    const inviter = userById(this.db, by);
    this.links.hub.toUser(userId, 'incoming_call', { from: inviter ? publicUser(inviter) : { id: by }, room: call.room });
  }

  private unanswered(call: Call, userId: string): void {
    const ring = call.ringing.get(userId);
    if (!ring || this.calls.get(call.room) !== call) return;
    call.ringing.delete(userId);
    this.links.hub.toUser(userId, 'call_canceled', { room: call.room });
    if (this.waitingOnly(call) && call.ringing.size === 0) {
      this.links.hub.toUser(ring.by, 'call_unavailable', { reason: 'timeout' });
      this.end(call);
    }
  }

  private end(call: Call): void {
    if (this.calls.get(call.room) !== call) return;
    this.calls.delete(call.room);
    for (const [userId, ring] of call.ringing) {
      clearTimeout(ring.timer);
      this.links.hub.toUser(userId, 'call_canceled', { room: call.room });
    }
    call.ringing.clear();
    for (const m of call.members) if (this.callOf.get(m) === call.room) this.callOf.delete(m);
    this.links.changed();
  }
}
