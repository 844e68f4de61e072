import { signal } from '@preact/signals';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { memoryStore } from '../../core/platform/keyValueStore';
import type { AckResult } from '../../core/realtime/channel';
import type { MediaSession, User } from '../../core/api/records';
import type { TransportOptions } from '../../calls/transport/halcyraTransport';
import { VoiceController, voiceTexts, type CallTransport } from '../../calls/voiceController';
import { keyLabel, readTuning, transmitPolicy } from '../../calls/voiceSettings';
import { deferred } from './mediaFakes';

const anna: User = { id: 'u-anna', username: 'anna' };
const boris: User = { id: 'u-boris', username: 'boris' };
const CALL = 'dmcall:u-anna:u-boris';
const halcyra: MediaSession = { backend: 'halcyra', url: 'ws://m', token: 't', protocolVersion: 1 };

class FakeTransport implements CallTransport {
  participantId = 'me';
  closed = false;
  calls: string[] = [];
  connectResult = deferred<void>();
  constructor(
    readonly session: MediaSession,
    readonly options: TransportOptions,
  ) {}
  connect() {
    return this.connectResult.promise;
  }
  close() {
    this.closed = true;
  }
  private note(name: string, ...args: unknown[]) {
    this.calls.push(args.length ? `${name}(${args.map((a) => JSON.stringify(a)).join(',')})` : name);
  }
  setMuted(v: boolean) {
    this.note('setMuted', v);
  }
  setDeafened(v: boolean) {
    this.note('setDeafened', v);
  }
  async setCameraEnabled() {}
  async setScreenEnabled() {}
  async switchDevices(m: string, s: string, c: string) {
    this.note('switchDevices', m, s, c);
  }
  setParticipantVolume(u: string) {
    this.note('setParticipantVolume', u);
  }
  resumeAudio() {
    this.note('resumeAudio');
  }
  async restartMicrophone() {
    this.note('restartMicrophone');
  }
  async setMicGain(p: number) {
    this.note('setMicGain', p);
  }
  async setTransmitPolicy(mode: string, threshold: number) {
    this.note('setTransmitPolicy', mode, threshold);
  }
  setPttHeld(held: boolean) {
    this.note('setPttHeld', held);
  }
  /** The media came up. */
  up() {
    this.options.onConnected();
    this.connectResult.resolve();
  }
}

function rig(options: { webrtc?: boolean; stored?: Record<string, string>; sessions?: Array<MediaSession | Error> } = {}) {
  const handlers = new Map<string, Array<(p: unknown) => void>>();
  const emitted: Array<[string, unknown]> = [];
  const alerts: string[] = [];
  const transports: FakeTransport[] = [];
  const sessionAsks: Array<[string, string]> = [];
  const queue = [...(options.sessions ?? [])];
  let answer: AckResult | null = { answered: true, answer: { ok: true } };
  const connected = signal(true);
  const win = new EventTarget();
  const storage = memoryStore(options.stored ?? {});
  const token = signal('tok-1');
  const v = new VoiceController({
    channel: {
      connected: () => connected.value,
      emit: (name, payload) => void emitted.push([name, payload]),
      request: async (name, payload) => {
        emitted.push([name, payload]);
        return answer ?? { answered: false };
      },
      subscribe: (name, h) => {
        handlers.set(name, [...(handlers.get(name) ?? []), h]);
        return () => handlers.set(name, (handlers.get(name) ?? []).filter((x) => x !== h));
      },
    },
    token,
    mediaSession: async (room, t) => {
      sessionAsks.push([room, t]);
      const next = queue.length ? queue.shift()! : halcyra;
      if (next instanceof Error) throw next;
      return next;
    },
    createTransport: (session, opts) => {
      const t = new FakeTransport(session, opts);
      transports.push(t);
      return t;
    },
    storage,
    alert: (text) => void alerts.push(text),
    communityOfChannel: (id) => (id === 'voice-1' || id === 'voice-2' ? 'c1' : undefined),
    webrtc: options.webrtc ?? true,
    selfId: () => 'u-anna',
    audioContainer: { replaceChildren: () => undefined } as unknown as HTMLElement,
    window: win,
    log: () => undefined,
  });
  v.start();
  const fire = (name: string, payload?: unknown) => (handlers.get(name) ?? []).forEach((h) => h(payload));
  const last = () => transports.at(-1)!;
  const sent = (name: string) => emitted.filter(([n]) => n === name).map(([, p]) => p);
  return {
    v,
    fire,
    emitted,
    sent,
    alerts,
    transports,
    last,
    sessionAsks,
    storage,
    token,
    win,
    connected,
    setAnswer: (a: AckResult | null) => (answer = a),
  };
}

/** Lets promise callbacks run under fake timers. */
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** A call from Anna's side that reached `active`, with its media up. */
async function activeCall() {
  const r = rig();
  r.v.startCall(boris);
  r.fire('call_ringing', { room: CALL });
  await settle();
  r.last().up();
  r.fire('call_accepted', {});
  return r;
}

describe('a direct call', () => {
  it('rings, connects the service-named room, counts while active and ends with call_end', async () => {
    const r = rig();
    r.v.startCall(boris);
    expect(r.sent('call_invite')).toEqual([{ toUserId: 'u-boris' }]);
    expect([r.v.callStatus.value, r.v.callPeer.value, r.v.voiceChannelId.value]).toEqual(['outgoing', boris, null]);
    r.fire('call_ringing', { room: CALL });
    await settle();
    expect(r.sessionAsks).toEqual([[CALL, 'tok-1']]);
    r.last().up();
    expect([r.v.isConnected.value, r.v.quality.value]).toEqual([true, 'excellent']);
    expect(r.last().calls).toContain('resumeAudio');
    expect(r.last().calls).toContain('setTransmitPolicy("open",0)');
    r.fire('call_accepted', {});
    expect(r.v.callStatus.value).toBe('active');
    await vi.advanceTimersByTimeAsync(65_000);
    expect(r.v.callSeconds.value).toBe(65);
    r.v.hangUp();
    expect(r.sent('call_end')).toEqual([{ toUserId: 'u-boris', room: CALL }]);
    expect([r.v.callStatus.value, r.v.callPeer.value, r.v.voiceChannelId.value, r.v.callSeconds.value]).toEqual([null, null, null, 0]);
    expect(r.last().closed).toBe(true);
  });

  it('cancels with no room before the service named one, and with the room after', () => {
    const r = rig();
    r.v.startCall(boris);
    r.v.hangUp();
    r.v.startCall(boris);
    r.fire('call_ringing', { room: CALL });
    r.v.hangUp();
    expect(r.sent('call_cancel')).toEqual([
      { toUserId: 'u-boris', room: null },
      { toUserId: 'u-boris', room: CALL },
    ]);
  });

  it.each([
    ['call_declined', { room: CALL }, voiceTexts.declined],
    ['call_declined', undefined, voiceTexts.declined],
    ['call_unavailable', { reason: 'busy' }, 'Пользователь сейчас занят'],
    ['call_unavailable', { reason: 'already_in_call' }, 'Пользователь сейчас занят'],
    ['call_unavailable', { reason: 'timeout' }, 'Нет ответа'],
    ['call_unavailable', { reason: 'offline' }, 'Пользователь не в сети'],
    ['call_unavailable', undefined, 'Пользователь не в сети'],
  ])('ends a ringing call on %s %o with its note, which clears after four seconds', async (event, payload, text) => {
    const r = rig();
    r.v.startCall(boris);
    r.fire('call_ringing', { room: CALL });
    r.fire(event, payload);
    expect([r.v.callStatus.value, r.v.voiceChannelId.value, r.v.callNote.value]).toEqual([null, null, text]);
    await vi.advanceTimersByTimeAsync(3999);
    expect(r.v.callNote.value).toBe(text);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.v.callNote.value).toBe('');
  });

  it('ignores a decline or an end that names another room, and notes a participant who left', async () => {
    const r = await activeCall();
    r.fire('call_declined', { room: 'dmcall:other' });
    r.fire('call_ended', { room: 'dmcall:other' });
    expect(r.v.callStatus.value).toBe('active');
    r.fire('call_participant_left', { room: CALL });
    expect([r.v.callStatus.value, r.v.callNote.value]).toEqual(['active', 'Участник вышел из звонка']);
    r.fire('call_ended', { room: CALL });
    expect(r.v.callStatus.value).toBe(null);
  });

  it('invites one more friend into the running call room only', async () => {
    const r = rig();
    r.v.inviteToCall(anna);
    expect(r.sent('call_invite')).toEqual([]);
    const a = await activeCall();
    a.v.inviteToCall({ id: 'u-vera', username: 'vera' });
    expect(a.sent('call_invite').at(-1)).toEqual({ toUserId: 'u-vera', room: CALL });
  });
});

describe('an incoming call', () => {
  it('is replaced by a newer one, cleared by its own cancel only, and accepted from a voice room', async () => {
    const r = rig();
    await r.v.joinChannel('voice-1', 'Общий');
    r.fire('incoming_call', { from: anna, room: 'dmcall:x' });
    r.fire('incoming_call', { from: boris, room: CALL });
    expect(r.v.incomingCall.value?.from.id).toBe('u-boris');
    r.fire('call_canceled', { room: 'dmcall:x' });
    expect(r.v.incomingCall.value?.room).toBe(CALL);
    r.v.acceptCall();
    expect(r.sent('voice_leave')).toHaveLength(1);
    expect(r.sent('call_accept')).toEqual([{ toUserId: 'u-boris', room: CALL }]);
    expect([r.v.voiceChannelId.value, r.v.callStatus.value, r.v.callPeer.value, r.v.incomingCall.value]).toEqual([CALL, 'active', boris, null]);
  });

  it('is declined with the caller and the room, and cleared by a cancel without a room', () => {
    const r = rig();
    r.fire('incoming_call', { from: boris, room: CALL });
    r.v.declineCall();
    expect(r.sent('call_decline')).toEqual([{ toUserId: 'u-boris', room: CALL }]);
    r.fire('incoming_call', { from: boris, room: CALL });
    r.fire('call_canceled', {});
    expect(r.v.incomingCall.value).toBe(null);
  });
});

describe('answering quickly', () => {
  it.each([
    ['answered at once: the session fetched while ringing is used', 0, [halcyra], 1],
    ['the early fetch refused: asked again on answering', 0, [new Error('нет'), halcyra], 2],
    ['answered after a long ring: a fresh session', 45_000, [halcyra, halcyra], 2],
  ] as const)('%s', async (_, ringMs, sessions, asks) => {
    const r = rig({ sessions: [...sessions] });
    r.fire('incoming_call', { from: boris, room: CALL });
    await settle();
    expect(r.sessionAsks).toEqual([[CALL, 'tok-1']]);
    await vi.advanceTimersByTimeAsync(ringMs);
    r.v.acceptCall();
    await settle();
    expect(r.sessionAsks).toHaveLength(asks);
    expect(r.transports).toHaveLength(1);
    expect(r.alerts).toEqual([]);
  });
});

describe('voice rooms', () => {
  it.each([
    ['the channel is down', false, { answered: true, answer: { ok: true } }, 'Нет связи с сервером', false],
    ['the service refuses', true, { answered: true, answer: { ok: false, error: 'Вы не участник этого сообщества' } }, 'Вы не участник этого сообщества', true],
    ['no answer comes', true, { answered: false }, 'Сервер не подтвердил вход в голосовую комнату', true],
  ] as const)('stays out when %s', async (_name, up, answer, text, asked) => {
    const r = rig();
    r.connected.value = up;
    r.setAnswer(answer as AckResult);
    expect(await r.v.joinChannel('voice-1', 'Общий')).toBe(false);
    expect([r.alerts, r.v.voiceChannelId.value]).toEqual([[text], null]);
    expect(r.sent('voice_join')).toHaveLength(asked ? 1 : 0);
  });

  it('enters, replaces the room without a leave, and leaves with both leave events', async () => {
    const r = rig();
    expect(await r.v.joinChannel('voice-1', 'Общий')).toBe(true);
    expect(r.sent('voice_join')).toEqual(['voice-1']);
    await settle();
    const first = r.last();
    await r.v.joinChannel('voice-2', 'Второй');
    await settle();
    expect([r.v.voiceChannelId.value, r.v.voiceLabel.value, first.closed, r.sessionAsks.map(([room]) => room)]).toEqual([
      'voice-2',
      'Второй',
      true,
      ['voice-1', 'voice-2'],
    ]);
    expect(r.sent('voice_leave')).toEqual([]);
    await r.v.joinSpatial('spatial:c1', 'Пространственная комната');
    expect(r.sent('spatial_join')).toEqual([{ room: 'spatial:c1', x: 0.5, y: 0.5 }]);
    r.v.leave();
    expect([r.sent('voice_leave').length, r.sent('spatial_leave').length, r.v.voiceChannelId.value, r.v.voiceLabel.value]).toEqual([1, 1, null, '']);
  });

  it.each([
    ['voice_force_leave', { reason: 'kicked' }, null],
    ['voice_force_leave', { reason: 'channel_deleted' }, 'Голосовая комната была удалена.'],
    ['voice_force_leave', {}, 'Голосовое соединение прервано, так как вы подключились с другого устройства/вкладки.'],
    ['spatial_force_leave', { reason: 'other_device' }, 'Голосовое соединение прервано, так как вы подключились с другого устройства/вкладки.'],
    ['server_access_revoked', { serverId: 'c2' }, null],
    ['server_access_revoked', { serverId: 'c1' }, 'Доступ к сообществу отозван. Голосовое соединение завершено.'],
  ])('on %s %o ends the stay with its text', async (event, payload, text) => {
    const r = rig();
    await r.v.joinChannel('voice-1', 'Общий');
    r.fire(event, payload);
    if (text === null) {
      expect([r.v.voiceChannelId.value, r.alerts]).toEqual(['voice-1', []]);
    } else {
      expect([r.v.voiceChannelId.value, r.v.voiceLabel.value, r.alerts]).toEqual([null, '', [text]]);
      expect([r.sent('voice_leave').length, r.sent('spatial_leave').length]).toEqual([1, 1]);
    }
  });
});

describe('the media of a room', () => {
  it.each([
    ['another backend', [{ ...halcyra, backend: 'livekit' }], 'Сервер вернул неподдерживаемый медиабэкенд'],
    ['a refused session', [new Error('Нет доступа к этой комнате')], 'Нет доступа к этой комнате'],
    ['a session failure without a message', [new Error('')], 'Не удалось получить медиа-сессию'],
  ])('ends the room before any connection on %s', async (_name, sessions, text) => {
    const r = rig({ sessions });
    await r.v.joinChannel('voice-1', 'Общий');
    await settle();
    expect([r.alerts, r.v.voiceChannelId.value, r.transports.length]).toEqual([[text], null, 0]);
  });

  it('ends a call whose first connection fails, with the transport message', async () => {
    const r = rig();
    r.v.startCall(boris);
    r.fire('call_ringing', { room: CALL });
    await settle();
    r.last().connectResult.reject(new Error('Halcyra не ответил вовремя'));
    await settle();
    expect(r.alerts).toEqual(['Halcyra не ответил вовремя']);
    expect(r.sent('call_cancel')).toEqual([{ toUserId: 'u-boris', room: CALL }]);
    expect(r.v.callStatus.value).toBe(null);
  });

  it('keeps the call through a drop, reconnecting after three seconds with a new session; a success renews the five attempts', async () => {
    const r = await activeCall();
    const dropped = () => r.last().options.onDisconnected(new Error('Связь с Halcyra потеряна'));
    dropped();
    expect([r.v.quality.value, r.v.isConnected.value, r.v.callStatus.value]).toEqual(['lost', false, 'active']);
    await vi.advanceTimersByTimeAsync(2999);
    expect(r.transports).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect([r.transports.length, r.sessionAsks.length]).toEqual([2, 2]);
    r.last().up();
    expect(r.v.quality.value).toBe('excellent');
    // Five failed attempts after the success are tolerated; the sixth drop ends the call.
    for (let i = 0; i < 5; i++) {
      r.last().options.onDisconnected(new Error('Связь с Halcyra потеряна'));
      await vi.advanceTimersByTimeAsync(3000);
    }
    expect(r.alerts).toEqual([]);
    r.last().connectResult.reject(new Error('Не удалось связаться с Halcyra'));
    await settle();
    expect(r.alerts).toEqual(['Не удалось восстановить звонок Halcyra: Не удалось связаться с Halcyra']);
    expect(r.sent('call_end')).toEqual([{ toUserId: 'u-boris', room: CALL }]);
    expect([r.v.callStatus.value, r.v.voiceChannelId.value]).toEqual([null, null]);
  });

  it('retries a failed session refresh and refuses a changed backend while reconnecting', async () => {
    const r = rig({ sessions: [halcyra, new Error(''), { ...halcyra, backend: 'other' }] });
    await r.v.joinChannel('voice-1', 'Общий');
    await settle();
    r.last().up();
    r.last().options.onDisconnected(new Error('x'));
    await vi.advanceTimersByTimeAsync(3000 * 2);
    // Two failed refreshes did not make a transport; the third one does.
    expect(r.sessionAsks).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(3000);
    expect([r.sessionAsks.length, r.transports.length]).toEqual([4, 2]);
  });

  it('drops the answers and callbacks of a room that was left', async () => {
    const r = rig();
    await r.v.joinChannel('voice-1', 'Общий');
    await settle();
    const t = r.last();
    r.v.leave();
    t.options.onParticipants([{ participantId: 'p', username: 'x', displayName: '', avatarUrl: null, micMuted: false, cameraOn: false, screenOn: false }]);
    t.options.onSpeaking(new Set(['x']));
    t.options.onDisconnected(new Error('late'));
    await vi.advanceTimersByTimeAsync(10_000);
    expect([r.v.participants.value, [...r.v.speaking.value], r.transports.length, t.closed]).toEqual([[], [], 1, true]);
  });

  it('fetches a new session when the token changes in a room', async () => {
    const r = rig();
    await r.v.joinChannel('voice-1', 'Общий');
    await settle();
    r.token.value = 'tok-2';
    await settle();
    expect(r.sessionAsks).toEqual([
      ['voice-1', 'tok-1'],
      ['voice-1', 'tok-2'],
    ]);
    expect(r.transports[0].closed).toBe(true);
  });
});

describe('local media and settings', () => {
  it('deafening mutes, unmuting undeafens, undeafening unmutes', async () => {
    const r = await activeCall();
    r.v.toggleDeafen();
    expect([r.v.deafened.value, r.v.muted.value]).toEqual([true, true]);
    r.v.toggleMute();
    expect([r.v.deafened.value, r.v.muted.value]).toEqual([false, false]);
    r.v.toggleDeafen();
    r.v.toggleDeafen();
    expect([r.v.deafened.value, r.v.muted.value]).toEqual([false, false]);
    expect(r.last().calls.filter((c) => c.startsWith('setDeafened'))).toEqual(['setDeafened(true)', 'setDeafened(false)', 'setDeafened(true)', 'setDeafened(false)']);
  });

  it('plays each person at their volume times the spatial gain, and not at all when muted for me', async () => {
    const r = rig({ stored: { userVolumes: '{"anna":1.5}', mutedUsers: '["vera"]' } });
    expect([r.v.volumeOf('anna'), r.v.volumeOf('vera'), r.v.volumeOf('gleb')]).toEqual([1.5, 0, 1]);
    r.v.setSpatialGains(new Map([['anna', 0.5]]));
    expect(r.v.volumeOf('anna')).toBe(0.75);
    r.v.setUserVolume('gleb', 0.4);
    r.v.setUserMuted('vera', false);
    expect([r.storage.get('userVolumes'), r.storage.get('mutedUsers')]).toEqual(['{"anna":1.5,"gleb":0.4}', '[]']);
    const corrupt = rig({ stored: { userVolumes: '{oops', mutedUsers: '"vera"' } });
    expect([corrupt.v.volumes.value, [...corrupt.v.mutedUsers.value]]).toEqual([{}, []]);
  });

  it('runs the spatial floor while its media is up: distance gains reach the volumes, a drop leaves the floor, the reconnect rejoins', async () => {
    const r = rig();
    await r.v.joinSpatial('spatial:c1', 'Пространственная комната');
    await settle();
    expect(r.sent('spatial_join')).toHaveLength(1);
    r.last().up();
    expect(r.sent('spatial_join')).toHaveLength(2);
    expect(r.sent('spatial_join')[1]).toMatchObject({ room: 'spatial:c1' });
    r.v.spatial.moveMe(0.5, 0.5);
    const peer = (userId: string, x: number) => ({ userId, username: userId.slice(2), name: '', avatarUrl: null, x, y: 0.5 });
    r.fire('spatial_state', { room: 'spatial:c1', peers: [peer('u-anna', 0.9), peer('u-boris', 0.6)] });
    expect([...r.v.spatial.peers.value.keys()]).toEqual(['u-boris']);
    expect([r.v.volumeOf('boris'), r.v.volumeOf('anna')]).toEqual([expect.closeTo(0.5, 6), 1]);

    r.last().options.onDisconnected(new Error('Связь с Halcyra потеряна'));
    expect(r.sent('spatial_leave')).toHaveLength(1);
    expect([r.v.spatial.peers.value.size, r.v.volumeOf('boris')]).toEqual([0, 1]);
    await vi.advanceTimersByTimeAsync(3000);
    r.last().up();
    expect(r.sent('spatial_join')).toHaveLength(3);
  });

  it('applies tuning and processing changes to the running transport', async () => {
    const r = await activeCall();
    const t = r.last();
    r.v.setVoiceTuning({ inputMode: 'voice', vadThreshold: 40, micGain: 150, pttKey: 'Space' });
    expect(t.calls.slice(-2)).toEqual(['setMicGain(150)', 'setTransmitPolicy("vad",0.1)']);
    r.v.setAudioProcessing({ echoCancellation: true, noiseSuppression: true, autoGainControl: true });
    expect(t.calls).not.toContain('restartMicrophone');
    r.v.setAudioProcessing({ echoCancellation: true, noiseSuppression: false, autoGainControl: true });
    expect(t.calls.at(-1)).toBe('restartMicrophone');
    r.v.setSpkId('spk-2');
    expect(t.calls.at(-1)).toBe('switchDevices("","spk-2","")');
    expect(JSON.parse(r.storage.get('voiceTuning')!)).toEqual({ inputMode: 'voice', vadThreshold: 40, micGain: 150, pttKey: 'Space' });
  });

  it('holds the push-to-talk key on the window only while that mode is on', async () => {
    const r = await activeCall();
    const t = r.last();
    const key = (type: string, code: string, repeat = false) => r.win.dispatchEvent(Object.assign(new Event(type), { code, repeat }));
    key('keydown', 'Space');
    expect(t.calls.filter((c) => c.startsWith('setPttHeld'))).toEqual([]);
    r.v.setVoiceTuning({ inputMode: 'ptt', vadThreshold: 0, micGain: 100, pttKey: 'KeyV' });
    key('keydown', 'KeyV');
    key('keydown', 'KeyV', true);
    key('keyup', 'KeyV');
    key('keydown', 'KeyV');
    r.win.dispatchEvent(new Event('blur'));
    key('keydown', 'KeyV');
    r.v.setVoiceTuning({ inputMode: 'voice', vadThreshold: 0, micGain: 100, pttKey: 'KeyV' });
    key('keydown', 'KeyV');
    // Held, repeat ignored, released; held, lost with the focus; held, released when the mode ends.
    expect(t.calls.filter((c) => c.startsWith('setPttHeld'))).toEqual([
      'setPttHeld(true)',
      'setPttHeld(false)',
      'setPttHeld(true)',
      'setPttHeld(false)',
      'setPttHeld(true)',
      'setPttHeld(false)',
    ]);
  });

  it('on an engine without WebRTC says so and neither calls nor enters a room', async () => {
    const r = rig({ webrtc: false });
    r.v.startCall(boris);
    await r.v.joinChannel('voice-1', 'Общий');
    expect(r.alerts).toEqual([voiceTexts.noWebRtc, voiceTexts.noWebRtc]);
    expect([r.emitted, r.v.callStatus.value, r.v.voiceChannelId.value]).toEqual([[], null, null]);
  });
});

describe('stored voice settings', () => {
  it('reads a damaged tuning leniently', () => {
    expect(readTuning('{"inputMode":"walkie","micGain":500}')).toEqual({ inputMode: 'voice', vadThreshold: 0, micGain: 200, pttKey: 'Space' });
    expect(readTuning('not json')).toEqual({ inputMode: 'voice', vadThreshold: 0, micGain: 100, pttKey: 'Space' });
  });

  it.each([
    [{ inputMode: 'voice', vadThreshold: 0 }, 'open', 0],
    [{ inputMode: 'voice', vadThreshold: 40 }, 'vad', 0.1],
    [{ inputMode: 'voice', vadThreshold: 100 }, 'vad', 0.25],
    [{ inputMode: 'ptt', vadThreshold: 40 }, 'ptt', 0.1],
  ] as const)('derives the transmit policy of %o', (t, mode, threshold) => {
    const p = transmitPolicy({ micGain: 100, pttKey: 'Space', ...t });
    expect(p.mode).toBe(mode);
    expect(p.threshold).toBeCloseTo(threshold);
  });

  it.each([
    ['', '—'],
    ['Space', 'Пробел'],
    ['KeyQ', 'Q'],
    ['Digit7', '7'],
    ['AltRight', 'Alt'],
    ['ControlLeft', 'Ctrl'],
    ['ArrowUp', '↑'],
    ['Backquote', '`'],
    ['F5', 'F5'],
  ])('shows the key %s as %s', (code, label) => {
    expect(keyLabel(code)).toBe(label);
  });
});
