import type { Server } from 'socket.io';
import { sendEventBurst, type BurstEvent } from '../realtime/eventBurst.js';
import { WindowLimit } from '../util/windowLimit.js';

/** The reactions a person may float over their avatar. */
export const SPATIAL_REACTIONS: readonly string[] = ['👍', '❤️', '😂', '🎉', '👏', '🔥'];

/**
 * The shortest gap between two positions of one person that reach the others. Clients pace themselves at 60 ms;
 * the service allows a little less so that paced moves pass at once, and holds back only a faster stream,
 * whose latest position still goes out when the gap has passed.
 */
export const MOVE_GAP_MS = 50;
/**
 * Moves of one floor go out together every so often rather than each on its own: each person then gets the
 * burst's frames in one write, since writes are what the relay costs most, for a delay this short.
 */
export const BURST_MS = 15;
// Reactions are pressed by hand: a burst is fine, a stream is refused.
const REACTIONS_PER_WINDOW = 10;
const REACTION_WINDOW_MS = 10_000;

export interface SpatialIdentity {
  username: string;
  name: string;
  avatarUrl: string | null;
}

export interface SpatialPeer extends SpatialIdentity {
  userId: string;
  x: number;
  y: number;
}

interface Stand {
  room: string;
  socketId: string;
  peer: SpatialPeer;
  lastSentAt: number;
  pending: ReturnType<typeof setTimeout> | null;
}

/** A coordinate of the floor plan: a fraction from 0 to 1; anything else that is a number is brought inside. */
export function floorCoordinate(v: unknown, fallback: number): number | undefined {
  if (v === undefined) return fallback;
  if (typeof v !== 'number' || !Number.isFinite(v)) return undefined;
  return Math.min(1, Math.max(0, v));
}

/** The socket.io room that carries one spatial room's traffic; apart from the user rooms' names. */
const channelOf = (room: string) => `spatial-floor:${room}`;

/**
 * Where each person stands in the spatial rooms, and the traffic between the people of one room: the full list
 * when someone arrives, each move (paced per person), reactions, and who left. Who may be in which room is the
 * voice rooms' business; this only follows what they decided.
 */
export class SpatialRooms {
  private readonly stands = new Map<string, Stand>();
  private readonly reactions = new WindowLimit(REACTIONS_PER_WINDOW, REACTION_WINDOW_MS);
  /** Positions waiting for their floor's next burst, by room; a person's newer place replaces an older one. */
  private readonly bursts = new Map<string, Map<string, { socketId: string; x: number; y: number }>>();
  private burstTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly io: Server,
    private readonly identify: (userId: string) => SpatialIdentity | undefined,
    private readonly now: () => number = Date.now,
  ) {}

  /** The person stands in the room at a place (again, when already there); everyone there gets the new list. */
  enter(userId: string, socketId: string, room: string, x: number, y: number): void {
    const stand = this.stands.get(userId);
    if (stand && (stand.room !== room || stand.socketId !== socketId)) this.gone(userId);
    const kept = this.stands.get(userId);
    if (kept) {
      this.cancelPending(kept);
      kept.peer.x = x;
      kept.peer.y = y;
    } else {
      const who = this.identify(userId) ?? { username: '', name: '', avatarUrl: null };
      this.stands.set(userId, { room, socketId, peer: { userId, ...who, x, y }, lastSentAt: 0, pending: null });
      this.io.in(socketId).socketsJoin(channelOf(room));
    }
    this.io.to(channelOf(room)).emit('spatial_state', { room, peers: this.peersOf(room) });
  }

  /** A new place from the client that stands there; a faster stream than the gap allows is held back to its latest. */
  move(userId: string, socketId: string, x: number, y: number): void {
    const stand = this.stands.get(userId);
    if (!stand || stand.socketId !== socketId) return;
    stand.peer.x = x;
    stand.peer.y = y;
    if (stand.pending) return;
    const wait = stand.lastSentAt + MOVE_GAP_MS - this.now();
    if (wait <= 0) return this.sendPosition(stand);
    stand.pending = setTimeout(() => {
      stand.pending = null;
      if (this.stands.get(userId) === stand) this.sendPosition(stand);
    }, wait);
  }

  /** A reaction of someone standing in a room, to the others there; false when refused. */
  react(userId: string, socketId: string, emoji: unknown): boolean {
    const stand = this.stands.get(userId);
    if (!stand || stand.socketId !== socketId) return false;
    if (typeof emoji !== 'string' || !SPATIAL_REACTIONS.includes(emoji) || !this.reactions.allow(userId)) return false;
    this.io.to(channelOf(stand.room)).except(socketId).emit('spatial_reaction', { userId, emoji });
    return true;
  }

  /** The person no longer stands anywhere (left, went away, was put out): the others are told. */
  gone(userId: string): void {
    const stand = this.stands.get(userId);
    if (!stand) return;
    this.stands.delete(userId);
    this.cancelPending(stand);
    this.io.in(stand.socketId).socketsLeave(channelOf(stand.room));
    this.io.to(channelOf(stand.room)).emit('spatial_left', { userId });
  }

  /** The people of a room with their places. */
  peersOf(room: string): SpatialPeer[] {
    const out: SpatialPeer[] = [];
    for (const stand of this.stands.values()) if (stand.room === room) out.push({ ...stand.peer });
    return out;
  }

  dispose(): void {
    if (this.burstTimer) clearTimeout(this.burstTimer);
    this.burstTimer = null;
    this.bursts.clear();
    for (const stand of this.stands.values()) this.cancelPending(stand);
    this.stands.clear();
  }

  private sendPosition(stand: Stand): void {
    stand.lastSentAt = this.now();
    const { userId, x, y } = stand.peer;
    let burst = this.bursts.get(stand.room);
    if (!burst) this.bursts.set(stand.room, (burst = new Map()));
    burst.set(userId, { socketId: stand.socketId, x, y });
    this.burstTimer ??= setTimeout(() => this.sendBursts(), BURST_MS);
  }

  private sendBursts(): void {
    this.burstTimer = null;
    const bursts = [...this.bursts];
    this.bursts.clear();
    for (const [room, moves] of bursts) {
      const events: BurstEvent[] = [];
      for (const [userId, { socketId, x, y }] of moves) {
        // Someone who left meanwhile is not brought back on the others' screens.
        if (this.stands.get(userId)?.room !== room) continue;
        events.push({ from: socketId, name: 'spatial_moved', payload: { userId, x, y } });
      }
      sendEventBurst(this.io, channelOf(room), events);
    }
  }

  private cancelPending(stand: Stand): void {
    if (stand.pending) clearTimeout(stand.pending);
    stand.pending = null;
  }
}
