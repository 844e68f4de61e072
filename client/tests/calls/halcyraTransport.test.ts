import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HalcyraTransport, type MediaPlatform, type TransportOptions } from '../../calls/transport/halcyraTransport';
import type { MediaSession } from '../../core/api/records';
import { FakePeer, FakeSocket } from './mediaFakes';

const session: MediaSession = { backend: 'halcyra', url: 'ws://media.test/signal', token: 'tok', protocolVersion: 1 };
const SLOTS_SDP = 'v=0\nm=audio 9\nm=video 9\nm=video 9\n';
const flush = () => new Promise((r) => setTimeout(r, 0));

function setup(over: Partial<MediaSession> = {}) {
  const sockets: FakeSocket[] = [];
  const peers: FakePeer[] = [];
  const calls = {
    connected: 0,
    disconnected: [] as string[],
    errors: [] as string[],
    micErrors: [] as Array<string | null>,
    stats: [] as unknown[],
    participants: [] as unknown[],
  };
  const platform: MediaPlatform = {
    createWebSocket: () => {
      const s = new FakeSocket();
      sockets.push(s);
      return s as unknown as WebSocket;
    },
    createPeerConnection: () => {
      const p = new FakePeer();
      peers.push(p);
      return p as unknown as RTCPeerConnection;
    },
    getUserMedia: () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError')),
    getDisplayMedia: () => Promise.reject(new Error('no display')),
    createAudioContext: () => null,
    now: () => 0,
  };
  const options: TransportOptions = {
    micId: '',
    speakerId: '',
    cameraId: '',
    audioProcessing: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
    micGain: 100,
    audioContainer: {} as HTMLElement,
    getParticipantVolume: () => 1,
    onConnected: () => void calls.connected++,
    onDisconnected: (e) => void calls.disconnected.push(e.message),
    onParticipants: (l) => void calls.participants.push(l),
    onVideos: () => undefined,
    onSpeaking: () => undefined,
    onStats: (s) => void calls.stats.push(s),
    onMicError: (e) => void calls.micErrors.push(e ? e.message : null),
    onError: (e) => void calls.errors.push(e.message),
    onFeedbackGuard: () => undefined,
  };
  const transport = new HalcyraTransport({ ...session, ...over }, options, platform);
  return { transport, sockets, peers, calls };
}

/** Connects up to the admission and the answered first offer, with the socket open. */
async function admitted() {
  const t = setup();
  const connecting = t.transport.connect().catch((e: Error) => e.message);
  await flush();
  const ws = t.sockets[0];
  ws.open();
  ws.receive('authenticated', { participantId: 'me', protocolVersion: 1 });
  ws.receive('offer', { type: 'offer', sdp: SLOTS_SDP });
  await flush();
  return { ...t, ws, pc: t.peers[0], connecting };
}

describe('HalcyraTransport signalling', () => {
  it.each([
    [{ token: '' }, 'Сервер не выдал параметры подключения Halcyra'],
    [{ url: '' }, 'Сервер не выдал параметры подключения Halcyra'],
    [{ protocolVersion: 2 }, 'Версия протокола Halcyra 2 не поддерживается'],
  ])('refuses a session %o', async (over, text) => {
    await expect(setup(over).transport.connect()).rejects.toThrow(text);
  });

  it('goes on without a refused microphone, reports it muted, and sends nothing but authenticate before admission', async () => {
    const { transport, sockets, calls } = setup();
    const connecting = transport.connect();
    await flush();
    await expect(transport.connect()).rejects.toThrow('Halcyra transport уже запущен');
    expect(calls.micErrors).toEqual(['Permission denied']);
    const ws = sockets[0];
    ws.open();
    transport.setMuted(false);
    ws.receive('participants', { participants: [{ participantId: 'p1', username: 'anna' }] });
    await flush();
    // A message before admission is handled; the state sent meanwhile was dropped.
    expect(calls.participants).toHaveLength(1);
    expect(ws.sent.map((m) => m.event)).toEqual(['authenticate']);
    expect(ws.sent[0].data).toEqual({ token: 'tok' });
    ws.receive('authenticated', { participantId: 'me', protocolVersion: 1 });
    await flush();
    expect(ws.sent[1]).toEqual({ event: 'state', data: { micMuted: true, cameraOn: false, screenOn: false } });
    expect(transport.participantId).toBe('me');
    transport.close();
    await expect(connecting).rejects.toThrow('Подключение Halcyra отменено');
    expect(ws.closed).toEqual([1000, 'client disconnect']);
  });

  it('answers the first offer on three send-and-receive publish slots', async () => {
    const { ws, pc, transport, connecting } = await admitted();
    expect(pc.transceivers.map((t) => t.direction)).toEqual(['sendrecv', 'sendrecv', 'sendrecv']);
    expect(ws.sent.at(-1)).toEqual({ event: 'answer', data: { type: 'answer', sdp: 'v=0 answer' } });
    ws.receive('candidate', { candidate: 'candidate:1 1 udp 1 127.0.0.1 5000 typ host', sdpMid: '0' });
    await flush();
    expect(pc.candidates).toHaveLength(1);
    transport.close();
    expect(await connecting).toBe('Подключение Halcyra отменено');
  });

  it.each([
    ['an offer with one video section', 'offer', { type: 'offer', sdp: 'v=0\nm=audio 9\nm=video 9\n' }, 'Halcyra не предоставил слоты микрофона, камеры и экрана'],
    ['an offer without a description', 'offer', { type: 'offer', sdp: '' }, 'Halcyra прислал некорректный WebRTC offer'],
    ['an admission of another protocol', 'authenticated', { participantId: 'me', protocolVersion: 2 }, 'Halcyra вернул несовместимый ответ авторизации'],
    ['an admission without an id', 'authenticated', { protocolVersion: 1 }, 'Halcyra вернул несовместимый ответ авторизации'],
    ['a refusal with a message', 'error', { message: 'Токен комнаты недействителен или истёк' }, 'Токен комнаты недействителен или истёк'],
    ['a refusal without one', 'error', {}, 'Halcyra отклонил сигнал'],
    ['an unknown event', 'ping', {}, 'Halcyra прислал неизвестное событие ping'],
  ])('fails the connection on %s, and reports it', async (_name, event, data, text) => {
    const { transport, sockets, calls } = setup();
    const connecting = transport.connect();
    await flush();
    sockets[0].open();
    sockets[0].receive(event, data);
    await expect(connecting).rejects.toThrow(text);
    expect(calls.errors).toEqual([text]);
    transport.close();
  });

  it('fails on a binary frame and still handles the signals after it', async () => {
    const { transport, sockets, calls } = setup();
    const connecting = transport.connect().catch((e: Error) => e.message);
    await flush();
    const ws = sockets[0];
    ws.open();
    ws.onmessage?.({ data: new ArrayBuffer(4) });
    ws.receive('authenticated', { participantId: 'me', protocolVersion: 1 });
    await flush();
    expect(await connecting).toBe('Halcyra прислал неподдерживаемый бинарный сигнал');
    expect(calls.errors).toEqual(['Halcyra прислал неподдерживаемый бинарный сигнал']);
    expect(ws.sent.map((m) => m.event)).toEqual(['authenticate', 'state']);
    transport.close();
  });

  it('fails a connect that sees a closed socket before media is up, with its reason', async () => {
    const { transport, sockets, calls } = setup();
    const connecting = transport.connect();
    await flush();
    sockets[0].drop('admission refused');
    await expect(connecting).rejects.toThrow('Соединение с Halcyra закрыто: admission refused');
    expect(calls.disconnected).toEqual([]);
  });
});

describe('HalcyraTransport connection states', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const flushFake = async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };

  async function connectedTransport() {
    const t = setup();
    const connecting = t.transport.connect();
    await vi.advanceTimersByTimeAsync(0);
    const ws = t.sockets[0];
    ws.open();
    ws.receive('authenticated', { participantId: 'me', protocolVersion: 1 });
    ws.receive('offer', { type: 'offer', sdp: SLOTS_SDP });
    await vi.advanceTimersByTimeAsync(0);
    const pc = t.peers[0];
    pc.become('connected');
    await connecting;
    return { ...t, ws, pc };
  }

  it('rides out four seconds of disconnection, reporting the quality lost meanwhile', async () => {
    const { pc, calls, transport } = await connectedTransport();
    expect(calls.connected).toBe(1);
    pc.become('disconnected');
    expect(calls.stats.at(-1)).toEqual({ ping: null, quality: 'lost' });
    await vi.advanceTimersByTimeAsync(4000);
    pc.become('connected');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls.disconnected).toEqual([]);
    expect(calls.connected).toBe(1);
    transport.close();
  });

  it('gives one disconnect notice after five seconds down, and none for later failures', async () => {
    const { pc, ws, calls, transport } = await connectedTransport();
    pc.become('disconnected');
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls.disconnected).toEqual(['Связь с Halcyra потеряна']);
    pc.become('failed');
    ws.drop('gone');
    await flushFake();
    expect(calls.disconnected).toHaveLength(1);
    transport.close();
  });

  it.each([
    ['the peer connection failing', (t: { pc: FakePeer }) => t.pc.become('failed'), 'Halcyra WebRTC: failed'],
    ['the socket dropping', (t: { ws: FakeSocket }) => t.ws.drop(''), 'Соединение с Halcyra закрыто'],
  ])('ends a connected transport on %s', async (_name, act, text) => {
    const t = await connectedTransport();
    act(t as never);
    await flushFake();
    expect(t.calls.disconnected).toEqual([text]);
    t.transport.close();
  });

  it('gives up connecting after fifteen seconds and closes', async () => {
    const t = setup();
    const connecting = t.transport.connect().catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(await connecting).toBe('Halcyra не ответил вовремя');
    expect(t.sockets[0].closed).toEqual([1000, 'client disconnect']);
    expect(t.peers[0].closed).toBe(true);
  });
});
