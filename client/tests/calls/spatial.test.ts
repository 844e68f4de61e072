import { signal, type Signal } from '@preact/signals';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Pacer } from '../../calls/spatial/pacer';
import { SpatialRoom, type SpatialDeps } from '../../calls/spatial/spatialRoom';
import { bandOf, floorHeight, floorScale, gainAt, nearest, placeText, pointerToFloor, stepZoom } from '../../calls/spatial/spatialMath';
import type { EventHandler } from '../../core/realtime/channel';

describe('distance bands and gains', () => {
  it.each([
    [0, 'near', 1],
    [0.05, 'near', 1],
    [0.075, 'mid', 0.75],
    [0.1, 'mid', 0.5],
    [0.1499, 'mid', 0.001],
    [0.15, 'far', 0],
    [0.9, 'far', 0],
  ] as const)('at %f: %s, gain %f', (d, band, gain) => {
    expect(bandOf(d)).toBe(band);
    expect(gainAt(d)).toBeCloseTo(gain, 3);
  });
});

describe('the place text', () => {
  it.each([
    ['the centre of the room', { x: 0.5, y: 0.5 }, [], 'Вы в общем центре'],
    ['a tie between two landmarks goes to the first', { x: 0.315, y: 0.25 }, [], 'Вы у рабочего стола'],
    ['beside the library, with the nearer of two close peers', { x: 0.1, y: 0.9 }, [{ x: 0.2, y: 0.9, name: 'Борис' }, { x: 0.12, y: 0.88, name: 'Анна' }], 'Вы в библиотеке · рядом Анна'],
    ['a peer 0.2 away is not named', { x: 0.85, y: 0.3 }, [{ x: 0.85, y: 0.5, name: 'Борис' }], 'Вы у колонок'],
  ])('%s', (_name, me, peers, text) => {
    expect(placeText(me, peers)).toBe(text);
  });
});

describe('the screen maths', () => {
  it.each([
    [1, 0.25, 0.5, 0.25],
    [1.8, 1, 0.5, 0.7778],
    [1.8, 0, 0.5, 0.2222],
    // Beyond the edge of the floor the place stays on the plan.
    [1, 1.3, -0.2, 1],
  ])('zoom %f, pointer at %f of the width: x %f', (zoom, px, py, x) => {
    const p = pointerToFloor(px, py, zoom);
    expect(p.x).toBeCloseTo(x, 4);
    expect(p.y).toBeGreaterThanOrEqual(0);
    expect(p.y).toBeLessThanOrEqual(1);
  });

  it('steps the zoom by 0.2 between 1 and 1.8 without drifting decimals', () => {
    const ups: number[] = [];
    let z = 1;
    for (let i = 0; i < 6; i++) ups.push((z = stepZoom(z, 1)));
    expect(ups).toEqual([1.2, 1.4, 1.6, 1.8, 1.8, 1.8]);
    expect(stepZoom(1.2, -1)).toBe(1);
    expect(stepZoom(1, -1)).toBe(1);
  });

  it.each([
    [760, { floor: 1, avatar: 1 }],
    [380, { floor: 0.72, avatar: 0.62 }],
    [684, { floor: 0.9, avatar: 0.9 ** 1.5 }],
  ])('scales a floor %i px wide', (width, expected) => {
    const s = floorScale(width);
    expect(s.floor).toBeCloseTo(expected.floor, 6);
    expect(s.avatar).toBeCloseTo(expected.avatar, 6);
  });

  it.each([
    [1100, 720, 417.6],
    [1440, 1200, 560],
    [700, 900, 400],
    [390, 800, 340],
  ])('a %i × %i window gets a floor %f px tall', (w, h, tall) => {
    expect(floorHeight(w, h)).toBeCloseTo(tall, 6);
  });

  it('picks the nearest peers, nearest first', () => {
    const peers = [0.9, 0.1, 0.5, 0.3].map((x, i) => ({ id: i, x, y: 0 }));
    expect(nearest({ x: 0, y: 0 }, peers, 2).map((p) => p.id)).toEqual([1, 3]);
  });
});

describe('pacing', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('sends the first at once and folds ten quick ones into one 60 ms after it, carrying the latest', () => {
    let state = 0;
    const sent: Array<{ at: number; state: number }> = [];
    const pacer = new Pacer(60, () => sent.push({ at: Date.now() - t0, state }));
    const t0 = Date.now();
    for (let i = 1; i <= 10; i++) {
      state = i;
      pacer.push();
      vi.advanceTimersByTime(5);
    }
    vi.advanceTimersByTime(200);
    expect(sent).toEqual([
      { at: 0, state: 1 },
      { at: 60, state: 10 },
    ]);
    // After a quiet gap the next goes at once again; a cancelled one never goes.
    state = 11;
    pacer.push();
    state = 12;
    pacer.push();
    pacer.cancel();
    vi.advanceTimersByTime(200);
    expect(sent.map((s) => s.state)).toEqual([1, 10, 11]);
  });
});

/** A realtime channel whose emits are recorded and whose events the test delivers. */
function fakeChannel() {
  const handlers = new Map<string, Set<EventHandler>>();
  const emitted: Array<[string, unknown]> = [];
  return {
    emitted,
    emit: (name: string, payload?: unknown) => void emitted.push([name, payload]),
    subscribe(name: string, handler: EventHandler) {
      if (!handlers.has(name)) handlers.set(name, new Set());
      handlers.get(name)!.add(handler);
      return () => void handlers.get(name)!.delete(handler);
    },
    deliver: (name: string, payload: unknown) => handlers.get(name)?.forEach((h) => h(payload)),
    listening: () => [...handlers.values()].reduce((n, s) => n + s.size, 0),
  };
}

describe('the spatial room', () => {
  const ROOM = 'spatial:c1';
  let channel: ReturnType<typeof fakeChannel>;
  let room: Signal<string | null>;
  let connected: Signal<boolean>;
  let gains: Array<ReadonlyMap<string, number>>;
  let spatial: SpatialRoom;
  let stop: () => void;
  let rolls: number[];

  beforeEach(() => {
    vi.useFakeTimers();
    channel = fakeChannel();
    room = signal<string | null>(ROOM);
    connected = signal(false);
    gains = [];
    rolls = [0, 0.5, 0.99, 0.25];
    const deps: SpatialDeps = {
      channel,
      room,
      connected,
      selfId: () => 'me',
      setGains: (g) => void gains.push(g),
      random: () => rolls.shift() ?? 0.5,
    };
    spatial = new SpatialRoom(deps);
    stop = spatial.start();
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
  });

  const peer = (userId: string, x: number, y: number) => ({ userId, username: userId, name: userId.toUpperCase(), avatarUrl: null, x, y });
  const lastGains = () => Object.fromEntries(gains.at(-1) ?? new Map());

  it('joins at a random middle place when the media is up, follows the room, and hands the gains to the controller', () => {
    expect(channel.emitted).toEqual([]);
    connected.value = true;
    expect(channel.emitted).toEqual([['spatial_join', { room: ROOM, x: 0.32, y: 0.5 }]]);

    channel.deliver('spatial_state', { room: 'spatial:other', peers: [peer('x', 0, 0)] });
    expect(spatial.peers.value.size).toBe(0);
    channel.deliver('spatial_state', { room: ROOM, peers: [peer('me', 0.32, 0.5), peer('anna', 0.32, 0.6), peer('boris', 0.9, 0.9)] });
    expect([...spatial.peers.value.keys()]).toEqual(['anna', 'boris']);
    expect(lastGains()).toEqual({ anna: expect.closeTo(0.5, 6), boris: 0 });

    spatial.moveMe(0.32, 0.58);
    expect(lastGains().anna).toBe(1);
    channel.deliver('spatial_moved', { userId: 'boris', x: 0.35, y: 0.58 });
    channel.deliver('spatial_moved', { userId: 'me', x: 0, y: 0 });
    channel.deliver('spatial_moved', { userId: 'stranger', x: 0, y: 0 });
    expect(lastGains()).toEqual({ anna: 1, boris: 1 });
    expect(spatial.myPos.value).toEqual({ x: 0.32, y: 0.58 });
    expect(spatial.distanceTo('boris')).toBeCloseTo(0.03, 6);
    expect(spatial.distanceTo('stranger')).toBe(Infinity);

    channel.deliver('spatial_left', { userId: 'anna' });
    expect(lastGains()).toEqual({ boris: 1 });
  });

  it('keeps its own place on the plan however far it is dragged', () => {
    connected.value = true;
    spatial.moveMe(1.4, -0.3);
    expect(spatial.myPos.value).toEqual({ x: 1, y: 0 });
    expect(channel.emitted.at(-1)).toEqual(['spatial_move', { x: 1, y: 0 }]);
  });

  it('shows reactions, its own and known peers\', for 2800 ms', () => {
    connected.value = true;
    spatial.sendReaction('🎉');
    expect(channel.emitted.at(-1)).toEqual(['spatial_react', { emoji: '🎉' }]);
    vi.advanceTimersByTime(1000);
    channel.deliver('spatial_reaction', { userId: 'anna', emoji: '🔥' });
    expect(spatial.reactions.value.map((r) => [r.userId, r.emoji])).toEqual([
      ['me', '🎉'],
      ['anna', '🔥'],
    ]);
    vi.advanceTimersByTime(1800);
    expect(spatial.reactions.value.map((r) => r.userId)).toEqual(['anna']);
    vi.advanceTimersByTime(1000);
    expect(spatial.reactions.value).toEqual([]);
  });

  it('on losing the media: leaves, forgets peers and reactions, drops the waiting move, restores every gain; rejoins at a new place', () => {
    connected.value = true;
    channel.deliver('spatial_state', { room: ROOM, peers: [peer('anna', 0.9, 0.9)] });
    spatial.sendReaction('👍');
    spatial.moveMe(0.4, 0.4);
    spatial.moveMe(0.41, 0.41);
    const before = channel.emitted.length;

    connected.value = false;
    expect(channel.emitted.slice(before)).toEqual([['spatial_leave', undefined]]);
    expect(spatial.peers.value.size).toBe(0);
    expect(spatial.reactions.value).toEqual([]);
    expect(gains.at(-1)!.size).toBe(0);
    expect(channel.listening()).toBe(0);
    vi.advanceTimersByTime(500);
    expect(channel.emitted.slice(before)).toEqual([['spatial_leave', undefined]]);

    connected.value = true;
    expect(channel.emitted.at(-1)).toEqual(['spatial_join', { room: ROOM, x: 0.32 + 0.99 * 0.36, y: 0.32 + 0.25 * 0.36 }]);
  });

  it('moves from one community\'s floor to another\'s without a stale list', () => {
    connected.value = true;
    room.value = 'spatial:c2';
    expect(channel.emitted.map((e) => e[0])).toEqual(['spatial_join', 'spatial_leave', 'spatial_join']);
    expect(channel.emitted.at(-1)![1]).toMatchObject({ room: 'spatial:c2' });
    channel.deliver('spatial_state', { room: ROOM, peers: [peer('anna', 0.5, 0.5)] });
    expect(spatial.peers.value.size).toBe(0);
  });
});
