import { createServer } from 'node:net';
import type { AddressInfo } from 'node:net';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { io } from 'socket.io-client';
import { CLIENT_LOAD_RETRY_MS, openShellChannel, RealtimeChannel } from '../../core/realtime/channel';

type SocketFactory = typeof io;
import { BOB, keyRing, startStore, TOKEN, until, type Ring } from '../store/storeFixture';
import { startStand, type Stand } from './stand';

// Real connections on a shared machine: generous limits; the waits inside each test are what they check.
vi.setConfig({ testTimeout: 30_000, hookTimeout: 30_000 });

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

let ring: Ring;
const cleanups: Array<() => unknown> = [];
beforeAll(async () => {
  ring = await keyRing();
});
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()!();
});

async function stand(): Promise<Stand> {
  const s = await startStand();
  cleanups.push(() => s.close());
  return s;
}

/** A channel as the main shell opens it (polling first, then WebSocket), with its probe recorded. */
function channelTo(origin: string, storedToken: () => string | null = () => TOKEN) {
  const probes: Array<{ token: string; at: number }> = [];
  const channel = new RealtimeChannel({ origin, token: TOKEN, storedToken, probe: (token) => probes.push({ token, at: Date.now() }) });
  cleanups.push(() => channel.close());
  return { channel, probes };
}

describe('opening', () => {
  it('hands the session token in the handshake and delivers an event the service sends the instant it accepts the connection', async () => {
    const s = await stand();
    s.onConnection((socket) => socket.emit('presence', [{ id: BOB.id, statusText: 'на связи' }]));
    const { store } = await startStore(s, ring);
    cleanups.push(() => store.dispose());
    expect(s.handshakes).toEqual([{ token: TOKEN }]);
    await until(() => expect(store.online.value).toEqual([{ id: BOB.id, statusText: 'на связи' }]));
  });

  it('starts on long polling and upgrades to WebSocket', async () => {
    const s = await stand();
    const transports: string[] = [];
    s.onConnection((socket) => {
      transports.push(socket.conn.transport.name);
      socket.conn.on('upgrade', (t: { name: string }) => transports.push(t.name));
    });
    const { channel } = channelTo(s.origin);
    channel.connect();
    await until(() => expect(transports).toEqual(['polling', 'websocket']));
    expect(channel.connected.value).toBe(true);
  });
});

describe('before the socket.io client has arrived', () => {
  /** A loader the test releases: the channel is used while the client's code is still on its way. */
  function heldClient() {
    let release!: () => void;
    let fail!: () => void;
    const loads: Array<Promise<SocketFactory>> = [];
    const loadClient = () => {
      const p = new Promise<SocketFactory>((ok, no) => {
        release = () => import('socket.io-client').then((m) => ok(m.io));
        fail = () => no(new Error('chunk'));
      });
      loads.push(p);
      return p;
    };
    return { loadClient, loads, release: () => release(), fail: () => fail() };
  }

  it('keeps handlers, sends and requests made meanwhile and hands them over in order once it arrives', async () => {
    const s = await stand();
    s.onConnection((socket) => socket.emit('hello', 'привет'));
    s.script('echo', (payload, ack) => ack?.({ back: payload }));
    const held = heldClient();
    const channel = new RealtimeChannel({ origin: s.origin, token: TOKEN, storedToken: () => TOKEN, probe: () => {}, loadClient: held.loadClient });
    cleanups.push(() => channel.close());
    const hellos: unknown[] = [];
    const dropped = () => hellos.push('снятый обработчик');
    channel.on('hello', dropped);
    channel.on('hello', (p) => hellos.push(p));
    channel.off('hello', dropped);
    channel.connect();
    channel.emit('first', { n: 1 });
    const answer = channel.request('echo', { n: 2 }, 5000);
    expect(held.loads).toHaveLength(1);
    expect(s.handshakes).toEqual([]);
    held.release();
    expect(await answer).toEqual({ answered: true, answer: { back: { n: 2 } } });
    await until(() => expect(hellos).toEqual(['привет']));
    expect(s.events('first')).toEqual([{ n: 1 }]);
    expect(held.loads).toHaveLength(1);
  });

  it('closed before it arrives: a pending request is answered as unanswered and no connection is made', async () => {
    const s = await stand();
    const held = heldClient();
    const channel = new RealtimeChannel({ origin: s.origin, token: TOKEN, storedToken: () => TOKEN, probe: () => {}, loadClient: held.loadClient });
    channel.connect();
    const answer = channel.request('echo', {}, 5000);
    channel.close();
    expect(await answer).toEqual({ answered: false });
    held.release();
    await sleep(300);
    expect(s.handshakes).toEqual([]);
    expect(await channel.request('echo', {}, 5000)).toEqual({ answered: false });
  });

  it('a failed fetch of its code is tried again, and the channel then connects', async () => {
    const s = await stand();
    const held = heldClient();
    const channel = new RealtimeChannel({ origin: s.origin, token: TOKEN, storedToken: () => TOKEN, probe: () => {}, loadClient: held.loadClient });
    cleanups.push(() => channel.close());
    channel.connect();
    held.fail();
    await until(() => expect(held.loads).toHaveLength(2), { timeout: CLIENT_LOAD_RETRY_MS + 5000 });
    held.release();
    await until(() => expect(channel.connected.value).toBe(true));
  });
});

describe('session probes', () => {
  it.each([
    ['the stored token is still this one', () => TOKEN, 1],
    ['another session signed in meanwhile', () => 'a newer token', 0],
    [
      'the storage cannot be read',
      () => {
        throw new Error('storage denied');
      },
      1,
    ],
  ])('a refused handshake gives the channel up, no retry; probe when %s', async (_case, storedToken, probes) => {
    const s = await stand();
    s.refuse('Недействительный токен');
    const { channel, probes: seen } = channelTo(s.origin, storedToken);
    const errors: unknown[] = [];
    channel.on('connect_error', (e) => errors.push(e));
    channel.connect();
    await until(() => expect(errors).toHaveLength(1));
    expect(channel.closedByService.value).toBe(true);
    expect(seen.map((p) => p.token)).toEqual(Array(probes).fill(TOKEN));
    // The first reconnection would come at most 1500 ms later: none does.
    s.refuse(null);
    await sleep(2500);
    expect(s.handshakes).toHaveLength(1);
    expect(errors).toHaveLength(1);
    expect(channel.connected.value).toBe(false);
  });

  it('the shell\'s channel probes the session when its storage cannot be read, and not for another stored token', async () => {
    const s = await stand();
    s.refuse('Недействительный токен');
    const denied = () => {
      throw new DOMException('The operation is insecure.', 'SecurityError');
    };
    const holding = (token: string) => () => ({ getItem: (key: string) => (key === 'token' ? token : null) }) as unknown as Storage;
    for (const [storage, expected] of [
      [denied, [TOKEN]],
      [holding('a newer token'), []],
      [holding(TOKEN), [TOKEN]],
    ] as const) {
      const probed: string[] = [];
      const channel = openShellChannel(s.origin, TOKEN, async (t) => probed.push(t), storage);
      cleanups.push(() => channel.close());
      channel.connect();
      await until(() => expect(channel.closedByService.value).toBe(true));
      expect(probed).toEqual(expected);
    }
  });

  it('an unreachable service is retried with back-off and every failed attempt probes', async () => {
    const port = await new Promise<number>((resolve) => {
      const probe = createServer();
      probe.listen(0, '127.0.0.1', () => {
        const { port } = probe.address() as AddressInfo;
        probe.close(() => resolve(port));
      });
    });
    const { channel, probes } = channelTo(`http://127.0.0.1:${port}`);
    channel.connect();
    await until(() => expect(probes.length).toBeGreaterThanOrEqual(2), { timeout: 6000 });
    expect(channel.closedByService.value).toBe(false);
    // Attempts are spaced by the reconnection delay, not fired back to back.
    expect(probes[1].at - probes[0].at).toBeGreaterThanOrEqual(450);
  });

  it('a service-side disconnect leaves the channel closed and probes 1000 ms later', async () => {
    const s = await stand();
    const { channel, probes } = channelTo(s.origin);
    const reasons: unknown[] = [];
    let droppedAt = 0;
    channel.on('disconnect', (reason) => {
      reasons.push(reason);
      droppedAt = Date.now();
    });
    channel.connect();
    await until(() => expect(channel.connected.value).toBe(true));
    s.sockets()[0].disconnect(true);
    await until(() => expect(reasons).toEqual(['io server disconnect']));
    expect(channel.connected.value).toBe(false);
    expect(channel.closedByService.value).toBe(true);
    expect(probes).toEqual([]);
    await until(() => expect(probes).toHaveLength(1), { timeout: 3000 });
    expect(probes[0].at - droppedAt).toBeGreaterThanOrEqual(990);
    expect(probes[0].at - droppedAt).toBeLessThan(2000);
    await sleep(2000);
    expect(s.handshakes).toHaveLength(1);
    expect(channel.connected.value).toBe(false);
  });

  it('closing the channel before the delayed probe cancels it', async () => {
    const s = await stand();
    const { channel, probes } = channelTo(s.origin);
    channel.connect();
    await until(() => expect(channel.connected.value).toBe(true));
    s.sockets()[0].disconnect(true);
    await until(() => expect(channel.closedByService.value).toBe(true));
    channel.close();
    await sleep(1300);
    expect(probes).toEqual([]);
  });
});

describe('outages', () => {
  it('a dm_typing emitted while the connection is down reaches the service after the reconnection', async () => {
    const s = await stand();
    const built = await startStore(s, ring);
    cleanups.push(() => built.store.dispose());
    const firstSocket = s.sockets()[0].id;
    s.sockets()[0].conn.close();
    await until(() => expect(built.store.connected.value).toBe(false));
    built.store.notifyDmTyping(BOB.id);
    expect(s.events('dm_typing')).toEqual([]);
    await until(() => expect(built.store.connected.value).toBe(true), { timeout: 6000 });
    await built.barrier();
    const typing = s.received.filter((r) => r.name === 'dm_typing');
    expect(typing.map((t) => t.payload)).toEqual([{ toUserId: BOB.id }]);
    expect(typing[0].socketId).not.toBe(firstSocket);
  });

  it('every connect announces the foreground state and refetches the lists, not nicknames or favourites', async () => {
    const s = await stand();
    const built = await startStore(s, ring);
    cleanups.push(() => built.store.dispose());
    const refetched = ['GET /dm', 'GET /group-dms', 'GET /friends', 'GET /friends/requests', 'GET /servers', 'GET /announcements', 'GET /unread'];
    const notRefetched = ['GET /friends/nicknames', 'GET /favorites'];
    const before = Object.fromEntries([...refetched, ...notRefetched].map((k) => [k, s.count(k)]));
    // Start-up load plus the first connect.
    for (const k of refetched) expect(before[k]).toBe(2);
    for (const k of notRefetched) expect(before[k]).toBe(1);
    expect(s.events('app_state')).toEqual([{ foreground: true }, { foreground: true }]);

    // What happened during the outage is brought back in line by the refetch.
    s.sockets()[0].conn.close();
    await until(() => expect(built.store.connected.value).toBe(false));
    s.data.conversations = [{ user: BOB, lastMessageId: 'm-outage', lastContent: 'пока вас не было', lastAt: new Date().toISOString() }];
    s.data.unread = { [BOB.id]: 3 };
    built.visibility.visible = false;
    await until(() => expect(built.store.connected.value).toBe(true), { timeout: 6000 });
    await until(() => expect(built.store.conversations.value.map((c) => c.lastContent)).toEqual(['пока вас не было']));
    await until(() => expect(built.store.unreadDms.value).toEqual({ [BOB.id]: 3 }));
    for (const k of refetched) expect(s.count(k)).toBe(before[k] + 1);
    for (const k of notRefetched) expect(s.count(k)).toBe(before[k]);
    expect(s.events('app_state').at(-1)).toEqual({ foreground: false });
  });

  it('visibility changes are announced and stop after the store is gone, which also closes the channel', async () => {
    const s = await stand();
    const built = await startStore(s, ring);
    built.visibility.set(false);
    built.visibility.set(true);
    await built.barrier();
    expect(s.events('app_state').slice(2)).toEqual([{ foreground: false }, { foreground: true }]);
    built.store.dispose();
    expect(built.visibility.listeners()).toBe(0);
    await until(() => expect(s.sockets()).toHaveLength(0));
    expect(built.store.connected.value).toBe(false);
  });
});
