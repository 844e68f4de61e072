/**
 * The spatial room while its media is up: one's own place, the others' places as the service reports them, the
 * paced position messages, the short-lived reactions, and the distance gains handed to the call controller.
 */
import { batch, computed, effect, signal, untracked, type ReadonlySignal } from '@preact/signals';
import type { EventHandler } from '../../core/realtime/channel';
import { Pacer } from './pacer';
import { clamp01, distance, gainAt, type Position } from './spatialMath';

export const SPATIAL_ROOM_PREFIX = 'spatial:';
/** The shortest gap between two position messages. */
export const MOVE_GAP_MS = 60;
/** How long a reaction floats. */
export const REACTION_MS = 2800;
/** The starting place is random within the middle of the floor. */
const START_LOW = 0.32;
const START_SPAN = 0.36;

export interface SpatialPeer {
  userId: string;
  username: string;
  name: string;
  avatarUrl: string | null;
  x: number;
  y: number;
}

export interface SpatialReaction {
  id: number;
  userId: string;
  emoji: string;
}

export interface SpatialDeps {
  channel: {
    emit(name: string, payload?: unknown): void;
    subscribe(name: string, handler: EventHandler): () => void;
  };
  /** The current room of the call controller. */
  room: ReadonlySignal<string | null>;
  /** Whether the room's media connection is up. */
  connected: ReadonlySignal<boolean>;
  /** The signed-in user's id. */
  selfId(): string;
  /** The distance gains by username; an empty map puts everyone back to 1. */
  setGains(gains: ReadonlyMap<string, number>): void;
  random?: () => number;
  now?: () => number;
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);
const isCoord = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function peerOf(v: unknown): SpatialPeer | null {
  if (!isObject(v) || typeof v.userId !== 'string' || !isCoord(v.x) || !isCoord(v.y)) return null;
  const username = typeof v.username === 'string' ? v.username : '';
  return {
    userId: v.userId,
    username,
    name: typeof v.name === 'string' && v.name ? v.name : username,
    avatarUrl: typeof v.avatarUrl === 'string' && v.avatarUrl ? v.avatarUrl : null,
    x: clamp01(v.x),
    y: clamp01(v.y),
  };
}

export class SpatialRoom {
  /** The room is a spatial one and its media connection is up. */
  readonly active: ReadonlySignal<boolean>;
  readonly myPos = signal<Position>({ x: 0.5, y: 0.5 });
  readonly peers = signal<ReadonlyMap<string, SpatialPeer>>(new Map());
  readonly reactions = signal<readonly SpatialReaction[]>([]);

  private readonly pacer: Pacer;
  private readonly reactionTimers = new Map<number, ReturnType<typeof setTimeout>>();
  private reactionCounter = 0;
  private unsubscribe: Array<() => void> = [];
  /** The room the floor is running for, or none. */
  private running: string | null = null;

  constructor(private readonly deps: SpatialDeps) {
    this.active = computed(() => !!deps.room.value?.startsWith(SPATIAL_ROOM_PREFIX) && deps.connected.value);
    this.pacer = new Pacer(MOVE_GAP_MS, () => this.deps.channel.emit('spatial_move', { ...this.myPos.value }), deps.now);
  }

  /** Follows the controller's room and connection until the returned function is called. */
  start(): () => void {
    const stopActivity = effect(() => {
      const room = this.active.value ? this.deps.room.value : null;
      untracked(() => {
        // Another room, or none: the floor of the old one is left first.
        if (this.running !== room) this.deactivate();
        if (room) this.activate(room);
      });
    });
    const stopGains = effect(() => {
      if (!this.active.value) return;
      const me = this.myPos.value;
      const gains = new Map<string, number>();
      for (const p of this.peers.value.values()) if (p.username) gains.set(p.username, gainAt(distance(me, p)));
      untracked(() => this.deps.setGains(gains));
    });
    return () => {
      stopActivity();
      stopGains();
      this.deactivate();
    };
  }

  moveMe(x: number, y: number): void {
    if (!this.running) return;
    this.myPos.value = { x: clamp01(x), y: clamp01(y) };
    this.pacer.push();
  }

  sendReaction(emoji: string): void {
    if (!this.running) return;
    this.deps.channel.emit('spatial_react', { emoji });
    this.addReaction(this.deps.selfId(), emoji);
  }

  /** Distance to a peer on the plan; infinite for someone not in the room. */
  distanceTo(userId: string): number {
    const p = this.peers.value.get(userId);
    return p ? distance(this.myPos.value, p) : Infinity;
  }

  private activate(room: string): void {
    if (this.running) return;
    this.running = room;
    const random = this.deps.random ?? Math.random;
    const start = { x: START_LOW + random() * START_SPAN, y: START_LOW + random() * START_SPAN };
    batch(() => {
      this.myPos.value = start;
      this.peers.value = new Map();
    });
    const on = (name: string, handler: (p: unknown) => void) => this.unsubscribe.push(this.deps.channel.subscribe(name, handler));
    on('spatial_state', (p) => {
      if (!isObject(p) || p.room !== this.running || !Array.isArray(p.peers)) return;
      const self = this.deps.selfId();
      const next = new Map<string, SpatialPeer>();
      for (const entry of p.peers) {
        const peer = peerOf(entry);
        if (peer && peer.userId !== self) next.set(peer.userId, peer);
      }
      this.peers.value = next;
    });
    on('spatial_moved', (p) => {
      if (!isObject(p) || typeof p.userId !== 'string' || !isCoord(p.x) || !isCoord(p.y)) return;
      const known = this.peers.value.get(p.userId);
      if (!known || p.userId === this.deps.selfId()) return;
      const next = new Map(this.peers.value);
      next.set(p.userId, { ...known, x: clamp01(p.x), y: clamp01(p.y) });
      this.peers.value = next;
    });
    on('spatial_left', (p) => {
      if (!isObject(p) || typeof p.userId !== 'string' || !this.peers.value.has(p.userId)) return;
      const next = new Map(this.peers.value);
      next.delete(p.userId);
      this.peers.value = next;
    });
    on('spatial_reaction', (p) => {
      if (isObject(p) && typeof p.userId === 'string' && typeof p.emoji === 'string') this.addReaction(p.userId, p.emoji);
    });
    this.deps.channel.emit('spatial_join', { room, x: start.x, y: start.y });
  }

  private deactivate(): void {
    if (!this.running) return;
    this.running = null;
    for (const off of this.unsubscribe.splice(0)) off();
    this.pacer.cancel();
    for (const t of this.reactionTimers.values()) clearTimeout(t);
    this.reactionTimers.clear();
    this.deps.channel.emit('spatial_leave');
    batch(() => {
      this.peers.value = new Map();
      this.reactions.value = [];
    });
    this.deps.setGains(new Map());
  }

  private addReaction(userId: string, emoji: string): void {
    const id = ++this.reactionCounter;
    this.reactions.value = [...this.reactions.value, { id, userId, emoji }];
    this.reactionTimers.set(
      id,
      setTimeout(() => {
        this.reactionTimers.delete(id);
        this.reactions.value = this.reactions.value.filter((r) => r.id !== id);
      }, REACTION_MS),
    );
  }
}
