// The faults found in review of the media transport, each driven to the point where it showed.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HalcyraTransport, type MediaPlatform, type TransportOptions } from '../../calls/transport/halcyraTransport';
import { MicrophonePipeline, type MicrophoneHost } from '../../calls/transport/microphone';
import type { MediaSession } from '../../core/api/records';
import {
  deferred,
  FakeAudioContext,
  FakePeer,
  FakeSocket,
  FakeStream,
  FakeTrack,
  fakeContainer,
  installMediaGlobals,
  type FakeAudioElement,
} from './mediaFakes';

const session: MediaSession = { backend: 'halcyra', url: 'ws://media.test/signal', token: 'tok', protocolVersion: 1 };
const SLOTS_SDP = 'v=0\nm=audio 9\nm=video 9\nm=video 9\n';
const PROCESSING = { echoCancellation: true, noiseSuppression: true, autoGainControl: true };
const flush = async () => {
  for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
};

let elements: FakeAudioElement[];
beforeEach(() => {
  elements = installMediaGlobals();
  FakeAudioContext.made = [];
});
afterEach(() => {
  vi.unstubAllGlobals();
});

interface Rig {
  transport: HalcyraTransport;
  sockets: FakeSocket[];
  peers: FakePeer[];
  captured: FakeTrack[];
  micErrors: Array<string | null>;
  videos: number[];
}

function rig(platform: Partial<MediaPlatform> = {}, options: Partial<TransportOptions> = {}): Rig {
  const r: Rig = { transport: null as never, sockets: [], peers: [], captured: [], micErrors: [], videos: [] };
  const full: MediaPlatform = {
    createWebSocket: () => {
      const s = new FakeSocket();
      r.sockets.push(s);
      return s as unknown as WebSocket;
    },
    createPeerConnection: () => {
      const p = new FakePeer();
      r.peers.push(p);
      return p as unknown as RTCPeerConnection;
    },
    getUserMedia: async (c) => {
      const t = new FakeTrack(c.video ? 'video' : 'audio', 'captured');
      r.captured.push(t);
      return new FakeStream([t]) as unknown as MediaStream;
    },
    getDisplayMedia: async () => new FakeStream([new FakeTrack('video', 'screen')]) as unknown as MediaStream,
    createAudioContext: () => new FakeAudioContext() as unknown as AudioContext,
    now: () => 0,
    ...platform,
  };
  r.transport = new HalcyraTransport(
    session,
    {
      micId: '',
      speakerId: '',
      cameraId: '',
      audioProcessing: PROCESSING,
      micGain: 100,
      audioContainer: fakeContainer(),
      getParticipantVolume: () => 1,
      onConnected: () => undefined,
      onDisconnected: () => undefined,
      onParticipants: () => undefined,
      onVideos: (l) => void r.videos.push(l.length),
      onSpeaking: () => undefined,
      onStats: () => undefined,
      onMicError: (e) => void r.micErrors.push(e ? e.message : null),
      onError: () => undefined,
      onFeedbackGuard: () => undefined,
      ...options,
    },
    full,
  );
  return r;
}

/** Connects up to the answered first offer, publish slots chosen. */
async function withSlots(r: Rig) {
  const connecting = r.transport.connect().catch((e: Error) => e.message);
  await flush();
  const ws = r.sockets[0];
  ws.open();
  ws.receive('authenticated', { participantId: 'me', protocolVersion: 1 });
  ws.receive('offer', { type: 'offer', sdp: SLOTS_SDP });
  await flush();
  return { ws, pc: r.peers[0], connecting };
}

describe('a failed microphone restart with a gain graph', () => {
  it('closes the new capture and keeps the running microphone and its graph whole', async () => {
    const r = rig({}, { micGain: 150 });
    const { pc } = await withSlots(r);
    const micSlot = pc.transceivers[0].sender;
    const first = micSlot.track as FakeTrack;
    const firstRaw = r.captured[0];
    const ctx = FakeAudioContext.made[0];
    const firstNodes = ctx.nodes.slice(0, 4);
    expect(first.label).toBe('graph');
    micSlot.replaceTrack = () => Promise.reject(new Error('sender refused'));

    await expect(r.transport.restartMicrophone('', PROCESSING)).rejects.toThrow('sender refused');

    // The new device capture is closed: the microphone does not stay open behind the user's back.
    const secondRaw = r.captured[1];
    expect(secondRaw.readyState).toBe('ended');
    expect(ctx.nodes.slice(4).every((n) => n.disconnected)).toBe(true);
    // The running microphone still flows through its own graph and is enabled: not silence that says unmuted.
    expect(firstRaw.readyState).toBe('live');
    expect(firstNodes.some((n) => n.disconnected)).toBe(false);
    expect(first.readyState).toBe('live');
    expect(first.enabled).toBe(true);
    expect(micSlot.track).toBe(first);
    expect(r.micErrors.at(-1)).toBe('sender refused');
    // Gain changes still reach the graph that is heard.
    await r.transport.setMicGain(50);
    expect(firstNodes[1].gain.value).toBe(0.5);
    r.transport.close();
  });

  it('tears the old graph down only once the new track is published', async () => {
    const r = rig({}, { micGain: 150 });
    await withSlots(r);
    const ctx = FakeAudioContext.made[0];
    await r.transport.restartMicrophone('', PROCESSING);
    expect(r.captured[0].readyState).toBe('ended');
    expect(ctx.nodes.slice(0, 4).every((n) => n.disconnected)).toBe(true);
    expect(r.captured[1].readyState).toBe('live');
    r.transport.close();
    expect(r.captured[1].readyState).toBe('ended');
  });
});

describe('the speaker choice', () => {
  it('routes audio already playing back to the system default when the default is chosen again', async () => {
    const r = rig({ createAudioContext: () => null }, { speakerId: 'spk-2' });
    const { pc } = await withSlots(r);
    (pc.ontrack as (e: unknown) => void)({ transceiver: { mid: '3' }, track: new FakeTrack('audio', 'p1:microphone:x') });
    const el = elements[0];
    expect(el.sinks).toEqual(['spk-2']);
    await r.transport.switchDevices('', '', '');
    expect(el.sinks).toEqual(['spk-2', '']);
    r.transport.close();
  });
});

describe('connect and close around the capture', () => {
  it('refuses a second connect while the first still waits for the microphone', async () => {
    const mic = deferred<MediaStream>();
    const r = rig({ getUserMedia: () => mic.promise });
    const first = r.transport.connect().catch((e: Error) => e.message);
    await expect(r.transport.connect()).rejects.toThrow('Halcyra transport уже запущен');
    mic.resolve(new FakeStream([new FakeTrack('audio')]) as unknown as MediaStream);
    await flush();
    expect(r.peers).toHaveLength(1);
    expect(r.sockets).toHaveLength(1);
    r.transport.close();
    expect(await first).toBe('Подключение Halcyra отменено');
  });

  it('signs in on the socket while the microphone is captured, and answers the offer with the microphone once it is there', async () => {
    const mic = deferred<MediaStream>();
    const r = rig({ getUserMedia: () => mic.promise });
    void r.transport.connect().catch(() => undefined);
    const ws = r.sockets[0];
    ws.open();
    expect(ws.sent.map((m) => m.event)).toEqual(['authenticate']);
    ws.receive('authenticated', { participantId: 'me', protocolVersion: 1 });
    ws.receive('offer', { type: 'offer', sdp: SLOTS_SDP });
    await flush();
    expect(ws.sent.map((m) => m.event)).not.toContain('answer');
    const raw = new FakeTrack('audio');
    mic.resolve(new FakeStream([raw]) as unknown as MediaStream);
    await flush();
    expect(ws.sent.map((m) => m.event)).toContain('answer');
    expect(r.peers[0].transceivers[0].sender.track).not.toBeNull();
    r.transport.close();
  });

  it('tells the refusal the server sent before closing, even while the microphone is still being captured', async () => {
    const mic = deferred<MediaStream>();
    const r = rig({ getUserMedia: () => mic.promise });
    const connecting = r.transport.connect().catch((e: Error) => e.message);
    const ws = r.sockets[0];
    ws.open();
    ws.receive('error', { message: 'Токен комнаты недействителен или истёк' });
    ws.drop('');
    mic.resolve(new FakeStream([new FakeTrack('audio')]) as unknown as MediaStream);
    expect(await connecting).toBe('Токен комнаты недействителен или истёк');
    r.transport.close();
  });

  it('leaves no audio context and no open microphone behind a connect closed during the capture', async () => {
    const mic = deferred<MediaStream>();
    const r = rig({ getUserMedia: () => mic.promise }, { micGain: 150 });
    const connecting = r.transport.connect().catch((e: Error) => e.message);
    r.transport.close();
    const raw = new FakeTrack('audio');
    mic.resolve(new FakeStream([raw]) as unknown as MediaStream);
    expect(await connecting).toBe('Подключение Halcyra отменено');
    await flush();
    expect(raw.readyState).toBe('ended');
    expect(FakeAudioContext.made.filter((c) => c.state !== 'closed')).toEqual([]);
    expect(r.peers.filter((p) => !p.closed)).toEqual([]);
    expect(r.sockets.filter((s) => s.readyState !== 3)).toEqual([]);
  });

  it.each([Number.NaN, 'loud' as unknown as number, undefined as unknown as number])('takes a gain of %s as 100, not silence', async (gain) => {
    const host: MicrophoneHost = {
      getUserMedia: async () => new FakeStream([new FakeTrack('audio')]) as unknown as MediaStream,
      audioContext: () => new FakeAudioContext() as unknown as AudioContext,
      publish: async () => undefined,
      onMicError: () => undefined,
      sendState: () => undefined,
      now: () => 0,
    };
    const mic = new MicrophonePipeline(host, '', PROCESSING, gain);
    expect(mic.micGain).toBe(100);
    await mic.install(await mic.capture());
    // Gain 100 in open mode needs no graph: the captured track itself is published.
    expect(mic.hasGraph).toBe(false);
    await mic.setMicGain(gain);
    expect(mic.micGain).toBe(100);
  });

  it.each([
    ['camera', (t: HalcyraTransport) => t.setCameraEnabled(true, ''), 1],
    ['screen', (t: HalcyraTransport) => t.setScreenEnabled(true), 2],
  ] as const)('stops a %s track that the sender was still taking when the transport closed', async (_name, start, slot) => {
    const r = rig();
    const { pc } = await withSlots(r);
    const taking = deferred<void>();
    const sender = pc.transceivers[slot].sender;
    let given: FakeTrack | null = null;
    sender.replaceTrack = (t: unknown) => {
      given = t as FakeTrack;
      return taking.promise;
    };
    const starting = start(r.transport);
    await flush();
    r.transport.close();
    const videosAtClose = r.videos.length;
    taking.resolve();
    await starting;
    expect(given!.readyState).toBe('ended');
    expect(r.videos.length).toBe(videosAtClose);
  });
});

describe('the audio context of the microphone graph', () => {
  it('is resumed when it starts suspended, so the published microphone is not silent', async () => {
    const ctx = new FakeAudioContext('suspended');
    const r = rig({ createAudioContext: () => ctx as unknown as AudioContext });
    await withSlots(r);
    expect(ctx.resumed).toBe(0);
    // Voice activation needs the graph: the microphone is captured again through it.
    await r.transport.setTransmitPolicy('vad', 0.1);
    expect(ctx.nodes).toHaveLength(4);
    expect(ctx.resumed).toBe(1);
    expect(ctx.state).toBe('running');
    r.transport.close();
  });
});
