import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { Server } from 'socket.io';
import { io as connectSocket, type Socket } from 'socket.io-client';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { sendEventBurst, textFrameHeader } from '../src/realtime/eventBurst.js';

describe('event bursts', () => {
  const http = createServer();
  const io = new Server(http);
  let url = '';
  const clients: Socket[] = [];

  beforeAll(async () => {
    io.on('connection', (socket) => void socket.join('floor'));
    await new Promise<void>((ok) => http.listen(0, '127.0.0.1', ok));
    url = `http://127.0.0.1:${(http.address() as AddressInfo).port}`;
  });
  afterAll(async () => {
    for (const c of clients) c.close();
    await new Promise((ok) => io.close(ok));
  });

  /** A client in the room that records every `moved` it hears, by the transport it was made to use. */
  async function join(transports: Array<'websocket' | 'polling'>): Promise<{ id: string; heard: unknown[]; socket: Socket }> {
    const socket = connectSocket(url, { transports, reconnection: false });
    clients.push(socket);
    const heard: unknown[] = [];
    socket.on('moved', (p: unknown) => heard.push(p));
    await new Promise<void>((ok, fail) => {
      socket.once('connect', ok);
      socket.once('connect_error', fail);
    });
    // The server puts it in the room when it connects.
    await expect.poll(() => io.sockets.adapter.rooms.get('floor')?.has(socket.id ?? '')).toBe(true);
    return { id: socket.id as string, heard, socket };
  }

  it('gives everyone the events in order, without their own, over WebSocket and long polling, at any frame size', async () => {
    const [a, b, c] = [await join(['websocket']), await join(['websocket']), await join(['polling'])];
    // Frames of under 126 bytes, up to 64 KiB and over it have three forms of length.
    const long = 'щ'.repeat(40_000);
    const events = [
      { from: a.id, name: 'moved', payload: { who: 'a', x: 0.1 } },
      { from: b.id, name: 'moved', payload: { who: 'b', note: long } },
      { from: c.id, name: 'moved', payload: { who: 'c', x: 0.3, note: 'ы'.repeat(300) } },
      { from: a.id, name: 'moved', payload: { who: 'a', x: 0.4 } },
    ];
    sendEventBurst(io, 'floor', events);
    const others = (id: string) => events.filter((e) => e.from !== id).map((e) => e.payload);
    for (const who of [a, b, c]) await expect.poll(() => who.heard.length).toBe(others(who.id).length);
    for (const who of [a, b, c]) expect(who.heard).toEqual(others(who.id));

    // What came after the burst still arrives after it, and the connections stay usable.
    sendEventBurst(io, 'floor', [{ from: a.id, name: 'moved', payload: { who: 'a', x: 1 } }]);
    await expect.poll(() => b.heard.at(-1)).toEqual({ who: 'a', x: 1 });
    await expect.poll(() => c.heard.at(-1)).toEqual({ who: 'a', x: 1 });
    expect(a.heard).toEqual(others(a.id));
  });

  it.each([
    [0, [0x81, 0]],
    [125, [0x81, 125]],
    [126, [0x81, 126, 0, 126]],
    [65_535, [0x81, 126, 0xff, 0xff]],
    [65_536, [0x81, 127, 0, 0, 0, 0, 0, 1, 0, 0]],
  ])('frames %i bytes with the right length form', (length, header) => {
    expect([...textFrameHeader(length)]).toEqual(header);
  });
});
