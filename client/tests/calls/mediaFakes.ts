// Stand-ins for the browser's capture, audio graph and playback, for driving the transport and the microphone
// pipeline in Node. They record what was done to them (stopped, disconnected, routed) so tests can ask.
import { vi } from 'vitest';

export class FakeTrack {
  static count = 0;
  readonly id: string;
  enabled = true;
  readyState: 'live' | 'ended' = 'live';
  private listeners = new Map<string, Array<() => void>>();
  constructor(
    readonly kind: 'audio' | 'video',
    readonly label = '',
  ) {
    this.id = `${kind}-${++FakeTrack.count}${label ? `-${label}` : ''}`;
  }
  stop() {
    this.readyState = 'ended';
  }
  addEventListener(name: string, fn: () => void) {
    this.listeners.set(name, [...(this.listeners.get(name) ?? []), fn]);
  }
  removeEventListener() {}
  /** The device stopped delivering, as the browser reports it. */
  end() {
    this.readyState = 'ended';
    for (const fn of this.listeners.get('ended') ?? []) fn();
  }
}

export class FakeStream {
  constructor(readonly tracks: FakeTrack[] = []) {}
  getAudioTracks() {
    return this.tracks.filter((t) => t.kind === 'audio');
  }
  getVideoTracks() {
    return this.tracks.filter((t) => t.kind === 'video');
  }
  getTracks() {
    return this.tracks;
  }
}

export class FakeNode {
  connected: FakeNode[] = [];
  disconnected = false;
  fftSize = 0;
  gain = { value: 1 };
  stream = new FakeStream([new FakeTrack('audio', 'graph')]);
  /** The bytes the analyser reports (unsigned 8-bit around 128). */
  bytes: Uint8Array | null = null;
  connect(n: FakeNode) {
    this.connected.push(n);
    return n;
  }
  disconnect() {
    this.disconnected = true;
  }
  getByteTimeDomainData(out: Uint8Array) {
    out.fill(128);
    if (this.bytes) out.set(this.bytes.subarray(0, out.length));
  }
}

export class FakeAudioContext {
  static made: FakeAudioContext[] = [];
  state: 'running' | 'suspended' | 'closed';
  nodes: FakeNode[] = [];
  resumed = 0;
  destination = new FakeNode();
  constructor(state: 'running' | 'suspended' = 'running') {
    this.state = state;
    FakeAudioContext.made.push(this);
  }
  private node() {
    const n = new FakeNode();
    this.nodes.push(n);
    return n;
  }
  createMediaStreamSource() {
    return this.node();
  }
  createGain() {
    return this.node();
  }
  createAnalyser() {
    return this.node();
  }
  createMediaStreamDestination() {
    return this.node();
  }
  async resume() {
    this.resumed += 1;
    this.state = 'running';
  }
  async close() {
    this.state = 'closed';
  }
}

export class FakeAudioElement {
  autoplay = false;
  muted = false;
  volume = 1;
  srcObject: unknown = null;
  dataset: Record<string, string> = {};
  sinks: string[] = [];
  removed = false;
  setAttribute() {}
  async play() {}
  remove() {
    this.removed = true;
  }
  async setSinkId(id: string) {
    this.sinks.push(id);
  }
}

/** Installs MediaStream and a document that makes fake audio elements; returns the elements made. */
export function installMediaGlobals(): FakeAudioElement[] {
  const elements: FakeAudioElement[] = [];
  vi.stubGlobal('MediaStream', FakeStream);
  vi.stubGlobal('document', {
    createElement: () => {
      const e = new FakeAudioElement();
      elements.push(e);
      return e;
    },
  });
  return elements;
}

/** A container element for remote audio that only counts what it holds. */
export function fakeContainer() {
  const held: unknown[] = [];
  return { held, append: (e: unknown) => void held.push(e), replaceChildren: () => void held.splice(0) } as unknown as HTMLElement & { held: unknown[] };
}

/** A promise with its settle functions outside, for holding a step half way. */
export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

// WebRTC and capture do not exist in Node: these stand-ins speak the transport's side of the browser API,
// so the signalling rules can be driven frame by frame. The media itself is proven in Chromium.
export class FakeSocket {
  readyState = 0;
  sent: Array<{ event: string; data: any }> = [];
  closed: [number, string] | null = null;
  onopen: (() => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onclose: ((e: { reason: string }) => void) | null = null;
  onerror: (() => void) | null = null;
  send(frame: string) {
    this.sent.push(JSON.parse(frame));
  }
  close(code: number, reason: string) {
    this.closed = [code, reason];
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  receive(event: string, data?: unknown) {
    this.onmessage?.({ data: JSON.stringify({ event, data }) });
  }
  drop(reason: string) {
    this.readyState = 3;
    this.onclose?.({ reason });
  }
}

export class FakePeer {
  connectionState = 'new';
  iceConnectionState = 'new';
  transceivers: Array<{ mid: string; direction: string; receiver: { track: { kind: string; id: string } }; sender: { track: unknown; replaceTrack(t: unknown): Promise<void> } }> = [];
  candidates: unknown[] = [];
  onicecandidate: unknown = null;
  ontrack: unknown = null;
  onconnectionstatechange: (() => void) | null = null;
  oniceconnectionstatechange: (() => void) | null = null;
  closed = false;
  async setRemoteDescription(d: { sdp: string }) {
    const kinds = [...d.sdp.matchAll(/^m=(audio|video)/gm)].map((m) => m[1]);
    for (let i = this.transceivers.length; i < kinds.length; i++) {
      const sender = { track: null as unknown, async replaceTrack(t: unknown) { sender.track = t; } };
      this.transceivers.push({ mid: String(i), direction: 'recvonly', receiver: { track: { kind: kinds[i], id: `t${i}` } }, sender });
    }
  }
  getTransceivers() {
    return this.transceivers;
  }
  async createAnswer() {
    return { type: 'answer', sdp: 'v=0 answer' };
  }
  async setLocalDescription() {}
  async addIceCandidate(c: unknown) {
    this.candidates.push(c);
  }
  async getStats() {
    return new Map();
  }
  close() {
    this.closed = true;
  }
  become(state: string) {
    this.connectionState = state;
    this.onconnectionstatechange?.();
  }
}

