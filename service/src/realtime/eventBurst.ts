import type { Server, Socket } from 'socket.io';

/** One event of a burst, and the client it came from, which does not get it back. */
export interface BurstEvent {
  from: string;
  name: string;
  payload: unknown;
}

/** The header of an unmasked, final WebSocket text frame carrying `length` bytes. */
export function textFrameHeader(length: number): Buffer {
  if (length < 126) return Buffer.from([0x81, length]);
  if (length < 0x10000) {
    const header = Buffer.alloc(4);
    header[0] = 0x81;
    header[1] = 126;
    header.writeUInt16BE(length, 2);
    return header;
  }
  const header = Buffer.alloc(10);
  header[0] = 0x81;
  header[1] = 127;
  header.writeBigUInt64BE(BigInt(length), 2);
  return header;
}

/** The WebSocket frames of the events one after another, and where each event's frame starts and ends. */
function encodeFrames(events: readonly BurstEvent[]): { bytes: Buffer; bounds: number[] } {
  const parts: Buffer[] = [];
  const bounds = [0];
  let size = 0;
  for (const { name, payload } of events) {
    // "4" is an Engine.IO message, "2" a Socket.IO event on the main namespace.
    const data = Buffer.from(`42${JSON.stringify([name, payload])}`);
    const header = textFrameHeader(data.length);
    parts.push(header, data);
    size += header.length + data.length;
    bounds.push(size);
  }
  return { bytes: Buffer.concat(parts, size), bounds };
}

/**
 * Engine.IO writes a message's ready-made frames as they are when its WebSocket is uncompressed; it takes up to two
 * buffers. Its own typings do not name the option.
 */
type FrameWrite = (data: string, options: { wsPreEncodedFrame: Buffer[] }) => void;

/**
 * Sends the events to everyone in the socket.io room, each event to all but its sender, as one write per person:
 * over a WebSocket the frames of all the events go as one ready-made message, so they keep their place among
 * whatever else the connection sends. People on long polling get the events one by one.
 */
export function sendEventBurst(io: Server, room: string, events: readonly BurstEvent[]): void {
  if (events.length === 0) return;
  const members = io.sockets.adapter.rooms.get(room);
  if (!members) return;
  const framed = !io.engine.opts.perMessageDeflate;
  let encoded: ReturnType<typeof encodeFrames> | null = null;
  for (const id of members) {
    const socket = io.sockets.sockets.get(id);
    if (!socket) continue;
    if (!framed || !writesFrames(socket)) {
      for (const e of events) if (e.from !== id) socket.emit(e.name, e.payload);
      continue;
    }
    encoded ??= encodeFrames(events);
    const frames = framesFor(encoded, events, id);
    if (frames.length > 0) (socket.conn.write as unknown as FrameWrite).call(socket.conn, '', { wsPreEncodedFrame: frames });
  }
}

/** Whether the connection is a WebSocket whose transport writes ready-made frames, as Engine.IO checks itself. */
function writesFrames(socket: Socket): boolean {
  const transport = socket.conn.transport as unknown as { name: string; socket?: { _sender?: { sendFrame?: unknown } } };
  return transport.name === 'websocket' && typeof transport.socket?._sender?.sendFrame === 'function';
}

/** The frames one person gets: all but their own events', cut out of the shared buffer. */
function framesFor({ bytes, bounds }: ReturnType<typeof encodeFrames>, events: readonly BurstEvent[], id: string): Buffer[] {
  const own: number[] = [];
  events.forEach((e, i) => e.from === id && own.push(i));
  if (own.length === 0) return [bytes];
  if (own.length === 1) {
    const [i] = own;
    return [bytes.subarray(0, bounds[i]), bytes.subarray(bounds[i + 1])].filter((part) => part.length > 0);
  }
  const kept = events.flatMap((e, i) => (e.from === id ? [] : [bytes.subarray(bounds[i], bounds[i + 1])]));
  return kept.length > 0 ? [Buffer.concat(kept)] : [];
}
