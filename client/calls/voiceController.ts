/**
 * The call controller: one per signed-in user, alive as long as the client state store. It holds the state of
 * calls and voice rooms, speaks the call signalling on the realtime channel, fetches a media session per room
 * and owns the one media transport of the current room, reconnecting it when the media connection drops.
 */
import { batch, computed, effect, signal, untracked, type ReadonlySignal, type Signal } from '@preact/signals';
import type { MediaSession, User } from '../core/api/records';
import type { KeyValueStore } from '../core/platform/keyValueStore';
import type { AckResult, EventHandler } from '../core/realtime/channel';
import type { TransportOptions, VideoEntry } from './transport/halcyraTransport';
import type { AudioProcessing } from './transport/microphone';
import type { Quality } from './transport/quality';
import type { HalcyraParticipant } from './transport/signals';
import type { TrackView } from './transport/trackView';
import { readAll, SETTING_KEYS, transmitPolicy, type VoiceTuning } from './voiceSettings';
import { SpatialRoom } from './spatial/spatialRoom';

export const voiceTexts = {
  offline: 'Нет связи с сервером',
  joinUnconfirmed: 'Сервер не подтвердил вход в голосовую комнату',
  spatialUnconfirmed: 'Сервер не подтвердил вход в комнату',
  declined: 'Звонок отклонён',
  busy: 'Пользователь сейчас занят',
  noAnswer: 'Нет ответа',
  away: 'Пользователь не в сети',
  participantLeft: 'Участник вышел из звонка',
  roomDeleted: 'Голосовая комната была удалена.',
  otherDevice: 'Голосовое соединение прервано, так как вы подключились с другого устройства/вкладки.',
  accessRevoked: 'Доступ к сообществу отозван. Голосовое соединение завершено.',
  badBackend: 'Сервер вернул неподдерживаемый медиабэкенд',
  noSession: 'Не удалось получить медиа-сессию',
  unknownMedia: 'Неизвестная ошибка Halcyra',
  reconnectFailed: 'Не удалось восстановить звонок Halcyra: ',
  backendChanged: 'Медиа-сервер сменился во время звонка',
  sessionRefresh: 'Не удалось обновить медиа-сессию',
  signalling: 'Ошибка сигналинга Halcyra:',
  deviceSwitch: 'Не удалось переключить устройство Halcyra:',
  noWebRtc: 'Звонки и голосовые комнаты недоступны в этом окне: его браузерный движок не поддерживает WebRTC. Откройте Solmarek в браузере Chromium или в версии для Windows.',
} as const;

export const JOIN_TIMEOUT_MS = 5000;
export const RECONNECT_DELAY_MS = 3000;
export const MAX_RECONNECTS = 5;
export const NOTE_MS = 4000;
export const CALL_PREFIX = 'dmcall:';
export const SPATIAL_PREFIX = 'spatial:';

export type CallStatus = 'outgoing' | 'active';

export interface IncomingCall {
  from: User;
  room: string;
}

/** A participant as the call screens show one. */
export interface CallParticipant {
  identity: string;
  username: string;
  name: string;
  avatarUrl: string | null;
  isLocal: boolean;
  micMuted: boolean;
}

/** A video as the call screens show one. */
export interface CallVideo {
  id: string;
  /** The participant's username, or the participant id when the username is unknown. */
  identity: string;
  source: 'camera' | 'screen';
  isLocal: boolean;
  track: TrackView;
}

/** The part of a media transport the controller drives. */
export interface CallTransport {
  readonly participantId: string;
  connect(): Promise<void>;
  close(): void;
  setMuted(muted: boolean): void;
  setDeafened(deafened: boolean): void;
  setCameraEnabled(enabled: boolean, cameraId: string): Promise<void>;
  setScreenEnabled(enabled: boolean): Promise<void>;
  switchDevices(micId: string, speakerId: string, cameraId: string): Promise<void>;
  setParticipantVolume(username: string): void;
  resumeAudio(): void;
  restartMicrophone(micId: string, processing: AudioProcessing): Promise<void>;
  setMicGain(percent: number): Promise<void>;
  setTransmitPolicy(mode: 'open' | 'vad' | 'ptt', threshold: number): Promise<void>;
  setPttHeld(held: boolean): void;
}

/** The realtime channel as the controller uses it. */
export interface VoiceChannel {
  connected(): boolean;
  emit(name: string, payload?: unknown): void;
  request(name: string, payload: unknown, timeoutMs: number): Promise<AckResult>;
  subscribe(name: string, handler: EventHandler): () => void;
}

/** Something that dispatches DOM-style events: the window, the document. */
type Events = Pick<EventTarget, 'addEventListener' | 'removeEventListener'>;

export interface VoiceDeps {
  channel: VoiceChannel;
  /** The session token; a new one while in a room fetches a new media session. */
  token: ReadonlySignal<string>;
  mediaSession(room: string, token: string): Promise<MediaSession>;
  createTransport(session: MediaSession, options: TransportOptions): CallTransport;
  storage: KeyValueStore;
  /** A blocking message to the user. */
  alert(text: string): void;
  /** The community a voice channel belongs to, from the client state store's list. */
  communityOfChannel(channelId: string): string | undefined;
  /** A community room's name, from the same list. */
  roomLabel?(communityId: string, roomId: string): string | undefined;
  /** The engine can place calls (a WebRTC engine with capture). */
  webrtc: boolean;
  /** The signed-in user's id: the spatial room leaves oneself out of its peers. */
  selfId?(): string;
  /** The hidden element that holds remote audio. */
  audioContainer: HTMLElement;
  /** The window (keys, pointer, focus) and the document (visibility); absent in tests that need none. */
  window?: Events;
  document?: Events & { visibilityState: string };
  wakeLock?(): Promise<{ release(): Promise<void> } | null>;
  log?(...args: unknown[]): void;
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);
const messageOf = (e: unknown): string => (e instanceof Error ? e.message : typeof e === 'string' ? e : '');
const asError = (e: unknown, fallback: string): Error => new Error(messageOf(e) || fallback);

const EARLY_SESSION_MAX_AGE_MS = 40_000;

export class VoiceController {
  readonly voiceChannelId = signal<string | null>(null);
  readonly voiceLabel = signal('');
  readonly callPeer = signal<User | null>(null);
  readonly callStatus = signal<CallStatus | null>(null);
  readonly incomingCall = signal<IncomingCall | null>(null);
  readonly callNote = signal('');
  readonly callSeconds = signal(0);
  readonly callExpanded = signal(true);
  readonly muted = signal(false);
  readonly deafened = signal(false);
  readonly micError = signal(false);
  readonly feedbackGuard = signal(false);
  readonly isConnected = signal(false);
  readonly participants = signal<CallParticipant[]>([]);
  readonly speaking = signal<ReadonlySet<string>>(new Set());
  readonly cameraOn = signal(false);
  readonly screenOn = signal(false);
  readonly videos = signal<CallVideo[]>([]);
  readonly ping = signal<number | null>(null);
  readonly quality = signal<Quality | null>(null);
  readonly volumes: Signal<Record<string, number>>;
  readonly mutedUsers: Signal<ReadonlySet<string>>;
  readonly micId: Signal<string>;
  readonly spkId: Signal<string>;
  readonly camId: Signal<string>;
  readonly audioProcessing: Signal<AudioProcessing>;
  readonly voiceTuning: Signal<VoiceTuning>;
  /** Distance gains by username, filled by the spatial room; none means 1 for everyone. */
  readonly spatialGains = signal<ReadonlyMap<string, number>>(new Map());
  /** What the microphone transmits under the current tuning. */
  readonly transmit = computed(() => transmitPolicy(this.voiceTuning.value));
  /** Whether calls can be placed on this engine at all. */
  readonly webrtc: boolean;
  /** Places, peers and distance gains of the spatial room. */
  readonly spatial: SpatialRoom;

  private transport: CallTransport | null = null;
  private participantRecords = new Map<string, HalcyraParticipant>();
  /** Counts changes of the (room, token) pair: answers and callbacks of an older pair are dropped. */
  private pairTurn = 0;
  /** The media session asked for while a call rings, so answering does not wait for it. */
  private earlySession: { room: string; token: string; at: number; session: Promise<MediaSession> } | null = null;
  private reconnects = 0;
  private hasConnected = false;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private secondsTimer: ReturnType<typeof setInterval> | null = null;
  private noteTimer: ReturnType<typeof setTimeout> | null = null;
  private wakeLock: { release(): Promise<void> } | null = null;
  /** The community of the current room, remembered on entry: the store may forget it before we are told. */
  private roomCommunity: string | null = null;
  private pttDown = false;
  private readonly cleanups: Array<() => void> = [];
  private disposed = false;

  constructor(private readonly deps: VoiceDeps) {
    const stored = readAll(deps.storage);
    this.volumes = signal<Record<string, number>>(stored.volumes);
    this.mutedUsers = signal<ReadonlySet<string>>(stored.mutedUsers);
    this.micId = signal<string>(stored.micId);
    this.spkId = signal<string>(stored.spkId);
    this.camId = signal<string>(stored.camId);
    this.audioProcessing = signal<AudioProcessing>(stored.audioProcessing);
    this.voiceTuning = signal<VoiceTuning>(stored.voiceTuning);
    this.webrtc = deps.webrtc;
    this.spatial = new SpatialRoom({
      channel: deps.channel,
      room: this.voiceChannelId,
      connected: this.isConnected,
      selfId: () => deps.selfId?.() ?? '',
      setGains: (gains) => this.setSpatialGains(gains),
    });
  }

  // ---- lifecycle ----

  start(): void {
    const on = (name: string, handler: (p: unknown) => void) => this.cleanups.push(this.deps.channel.subscribe(name, handler));
    on('call_ringing', (p) => this.onRinging(p));
    on('call_accepted', () => {
      if (this.callStatus.value === 'outgoing') this.callStatus.value = 'active';
    });
    on('call_declined', (p) => {
      if (!this.callStatus.value || !this.isCurrentRoom(p)) return;
      this.reset();
      this.note(voiceTexts.declined);
    });
    on('call_unavailable', (p) => {
      if (!this.callStatus.value) return;
      const reason = isObject(p) ? p.reason : undefined;
      this.reset();
      this.note(reason === 'busy' || reason === 'already_in_call' ? voiceTexts.busy : reason === 'timeout' ? voiceTexts.noAnswer : voiceTexts.away);
    });
    on('incoming_call', (p) => this.onIncoming(p));
    on('call_canceled', (p) => {
      const incoming = this.incomingCall.value;
      const room = isObject(p) ? p.room : undefined;
      if (incoming && (room === undefined || room === null || room === incoming.room)) this.incomingCall.value = null;
    });
    on('call_ended', (p) => {
      if (this.callStatus.value && this.isCurrentRoom(p)) this.reset();
    });
    on('call_participant_left', () => {
      if (this.callStatus.value === 'active') this.note(voiceTexts.participantLeft);
    });
    const forced = (p: unknown) => {
      const reason = isObject(p) ? p.reason : undefined;
      if (reason === 'kicked' || !this.voiceChannelId.value) return;
      this.forcedLeave(reason === 'channel_deleted' ? voiceTexts.roomDeleted : voiceTexts.otherDevice);
    };
    on('voice_force_leave', forced);
    on('spatial_force_leave', forced);
    on('server_access_revoked', (p) => {
      const serverId = isObject(p) && typeof p.serverId === 'string' ? p.serverId : undefined;
      const room = this.voiceChannelId.value;
      if (!serverId || !room) return;
      if (room === SPATIAL_PREFIX + serverId || this.roomCommunity === serverId) this.forcedLeave(voiceTexts.accessRevoked);
    });

    this.cleanups.push(this.spatial.start());
    // Media follows the (room, token) pair.
    this.cleanups.push(
      effect(() => {
        const room = this.voiceChannelId.value;
        const token = this.deps.token.value;
        untracked(() => this.pairChanged(room, token));
      }),
    );
    // The call clock.
    this.cleanups.push(
      effect(() => {
        const active = this.callStatus.value === 'active';
        untracked(() => this.runClock(active));
      }),
    );
    // Push-to-talk keys, watched only while that mode is on.
    this.cleanups.push(
      effect(() => {
        const ptt = this.transmit.value.mode === 'ptt';
        const key = this.voiceTuning.value.pttKey;
        return untracked(() => this.watchKeys(ptt, key));
      }),
    );
    const win = this.deps.window;
    const doc = this.deps.document;
    const wake = () => {
      if (this.voiceChannelId.value) this.transport?.resumeAudio();
    };
    const visible = () => {
      if (doc?.visibilityState !== 'visible' || !this.voiceChannelId.value) return;
      this.transport?.resumeAudio();
      if (this.isConnected.value) void this.holdWakeLock();
    };
    win?.addEventListener('pointerdown', wake);
    win?.addEventListener('touchstart', wake);
    doc?.addEventListener('visibilitychange', visible);
    this.cleanups.push(() => {
      win?.removeEventListener('pointerdown', wake);
      win?.removeEventListener('touchstart', wake);
      doc?.removeEventListener('visibilitychange', visible);
    });
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    for (const c of this.cleanups.splice(0)) c();
    this.pairTurn++;
    this.closeMedia();
    this.runClock(false);
    if (this.noteTimer) clearTimeout(this.noteTimer);
  }

  // ---- calls ----

  startCall(user: User): void {
    if (!this.webrtc) return this.deps.alert(voiceTexts.noWebRtc);
    if (this.callStatus.value) return;
    this.leaveRoomMessages();
    this.deps.channel.emit('call_invite', { toUserId: user.id });
    batch(() => {
      this.callPeer.value = user;
      this.callStatus.value = 'outgoing';
      this.callNote.value = '';
      this.callExpanded.value = true;
    });
  }

  acceptCall(): void {
    const incoming = this.incomingCall.value;
    if (!incoming) return;
    if (!this.webrtc) return this.deps.alert(voiceTexts.noWebRtc);
    // A call in progress ends for the new one; a voice room is left.
    if (this.callStatus.value) this.hangUp();
    else this.leaveRoomMessages();
    batch(() => {
      this.roomCommunity = null;
      this.voiceChannelId.value = incoming.room;
      this.callPeer.value = incoming.from;
      this.callStatus.value = 'active';
      this.callExpanded.value = true;
      this.incomingCall.value = null;
    });
    this.deps.channel.emit('call_accept', { toUserId: incoming.from.id, room: incoming.room });
  }

  declineCall(): void {
    const incoming = this.incomingCall.value;
    if (!incoming) return;
    this.deps.channel.emit('call_decline', { toUserId: incoming.from.id, room: incoming.room });
    this.incomingCall.value = null;
  }

  hangUp(): void {
    const peer = this.callPeer.value;
    const status = this.callStatus.value;
    const current = this.voiceChannelId.value;
    const room = current?.startsWith(CALL_PREFIX) ? current : null;
    if (peer && status === 'outgoing') this.deps.channel.emit('call_cancel', { toUserId: peer.id, room });
    else if (peer && status === 'active') this.deps.channel.emit('call_end', { toUserId: peer.id, room });
    this.reset();
  }

  inviteToCall(user: User): void {
    const room = this.voiceChannelId.value;
    if (this.callStatus.value !== 'active' || !room?.startsWith(CALL_PREFIX)) return;
    this.deps.channel.emit('call_invite', { toUserId: user.id, room });
  }

  setCallExpanded(expanded: boolean): void {
    this.callExpanded.value = expanded;
  }

  // ---- voice rooms ----

  /** Enters a community voice room; resolves true once the service let us in. */
  joinChannel(channelId: string, label: string): Promise<boolean> {
    return this.join('voice_join', channelId, channelId, label, voiceTexts.joinUnconfirmed);
  }

  joinSpatial(room: string, label: string): Promise<boolean> {
    return this.join('spatial_join', { room, x: 0.5, y: 0.5 }, room, label, voiceTexts.spatialUnconfirmed);
  }

  /** Enters a community's voice room by its ids (an event card, a room list): the label is the room's name. */
  joinRoom(communityId: string, roomId: string): Promise<boolean> {
    return this.joinChannel(roomId, this.deps.roomLabel?.(communityId, roomId) ?? '');
  }

  leave(): void {
    this.deps.channel.emit('voice_leave');
    this.deps.channel.emit('spatial_leave');
    batch(() => {
      this.voiceChannelId.value = null;
      this.voiceLabel.value = '';
    });
  }

  private async join(event: string, payload: unknown, room: string, label: string, unconfirmed: string): Promise<boolean> {
    if (!this.webrtc) {
      this.deps.alert(voiceTexts.noWebRtc);
      return false;
    }
    if (!this.deps.channel.connected()) {
      this.deps.alert(voiceTexts.offline);
      return false;
    }
    const result = await this.deps.channel.request(event, payload, JOIN_TIMEOUT_MS);
    if (this.disposed) return false;
    if (!result.answered || result.answer.ok !== true) {
      const error = result.answered && typeof result.answer.error === 'string' && result.answer.error ? result.answer.error : unconfirmed;
      this.deps.alert(error);
      return false;
    }
    // A call in progress gives way to the room the user chose.
    if (this.callStatus.value) this.hangUp();
    batch(() => {
      this.roomCommunity = room.startsWith(SPATIAL_PREFIX) ? room.slice(SPATIAL_PREFIX.length) : (this.deps.communityOfChannel(room) ?? null);
      this.voiceChannelId.value = room;
      this.voiceLabel.value = label;
    });
    return true;
  }

  // ---- local media ----

  toggleMute(): void {
    const t = this.transport;
    if (!t) return;
    const next = !this.muted.value;
    t.setMuted(next);
    batch(() => {
      this.muted.value = next;
      if (!next && this.deafened.value) {
        t.setDeafened(false);
        this.deafened.value = false;
      }
    });
  }

  toggleDeafen(): void {
    const t = this.transport;
    if (!t) return;
    const next = !this.deafened.value;
    t.setDeafened(next);
    t.setMuted(next);
    batch(() => {
      this.deafened.value = next;
      this.muted.value = next;
    });
  }

  toggleCamera(): void {
    this.transport?.setCameraEnabled(!this.cameraOn.value, this.camId.value).catch(() => undefined);
  }

  toggleScreen(): void {
    this.transport?.setScreenEnabled(!this.screenOn.value).catch(() => undefined);
  }

  // ---- settings ----

  /** The playback factor of one person: muted for me, else my volume for them times the spatial gain. */
  volumeOf = (username: string): number => {
    if (this.mutedUsers.value.has(username)) return 0;
    return (this.volumes.value[username] ?? 1) * (this.spatialGains.value.get(username) ?? 1);
  };

  setUserVolume(username: string, factor: number): void {
    this.volumes.value = { ...this.volumes.value, [username]: Math.min(2, Math.max(0, factor)) };
    this.deps.storage.set(SETTING_KEYS.userVolumes, JSON.stringify(this.volumes.value));
    this.transport?.setParticipantVolume(username);
  }

  setUserMuted(username: string, muted: boolean): void {
    const next = new Set(this.mutedUsers.value);
    if (muted) next.add(username);
    else next.delete(username);
    this.mutedUsers.value = next;
    this.deps.storage.set(SETTING_KEYS.mutedUsers, JSON.stringify([...next]));
    this.transport?.setParticipantVolume(username);
  }

  /** The spatial room's distance gains; every present participant's volume is applied again. */
  setSpatialGains(gains: ReadonlyMap<string, number>): void {
    this.spatialGains.value = gains;
    for (const p of this.participants.value) if (!p.isLocal) this.transport?.setParticipantVolume(p.username);
  }

  setMicId(id: string): void {
    this.setDevice(this.micId, SETTING_KEYS.micId, id);
  }

  setSpkId(id: string): void {
    this.setDevice(this.spkId, SETTING_KEYS.spkId, id);
  }

  setCamId(id: string): void {
    this.setDevice(this.camId, SETTING_KEYS.camId, id);
  }

  private setDevice(target: { value: string }, key: string, id: string): void {
    const changed = target.value !== id;
    target.value = id;
    this.deps.storage.set(key, id);
    if (!changed || !this.transport) return;
    this.transport.switchDevices(this.micId.value, this.spkId.value, this.camId.value).catch((e: unknown) => this.log(voiceTexts.deviceSwitch, e));
  }

  setAudioProcessing(next: AudioProcessing): void {
    const before = this.audioProcessing.value;
    this.audioProcessing.value = { ...next };
    this.deps.storage.set(SETTING_KEYS.audioProcessing, JSON.stringify(next));
    const changed =
      before.echoCancellation !== next.echoCancellation ||
      before.noiseSuppression !== next.noiseSuppression ||
      before.autoGainControl !== next.autoGainControl;
    if (changed) this.transport?.restartMicrophone(this.micId.value, { ...next }).catch(() => undefined);
  }

  setVoiceTuning(next: VoiceTuning): void {
    this.voiceTuning.value = { ...next };
    this.deps.storage.set(SETTING_KEYS.voiceTuning, JSON.stringify(next));
    const t = this.transport;
    if (!t) return;
    const { mode, threshold } = this.transmit.value;
    t.setMicGain(next.micGain).catch(() => undefined);
    t.setTransmitPolicy(mode, threshold).catch(() => undefined);
  }

  // ---- signalling events ----

  private isCurrentRoom(p: unknown): boolean {
    const room = isObject(p) ? p.room : undefined;
    return room === undefined || room === null || room === this.voiceChannelId.value;
  }

  private onRinging(p: unknown): void {
    const room = isObject(p) && typeof p.room === 'string' ? p.room : undefined;
    if (this.callStatus.value !== 'outgoing' || !room?.startsWith(CALL_PREFIX)) return;
    this.roomCommunity = null;
    this.voiceChannelId.value = room;
  }

  private onIncoming(p: unknown): void {
    if (!isObject(p) || !isObject(p.from) || typeof p.from.id !== 'string' || typeof p.room !== 'string') return;
    const from = p.from as unknown as User;
    this.incomingCall.value = { from: { ...from, username: typeof from.username === 'string' ? from.username : '' }, room: p.room };
    if (this.webrtc) {
      const token = this.deps.token.value;
      const session = this.deps.mediaSession(p.room, token);
      session.catch(() => undefined); // a refusal here is asked again on answering
      this.earlySession = { room: p.room, token, at: Date.now(), session };
    }
  }

  /** The session for the pair: the one fetched while ringing when it is for this pair, else a new request. */
  private sessionFor(room: string, token: string): Promise<MediaSession> {
    const early = this.earlySession;
    this.earlySession = null;
    // Its admission token lives a minute; one older than a ring is not trusted to last through the connect.
    const fresh = early && Date.now() - early.at < EARLY_SESSION_MAX_AGE_MS;
    if (!early || !fresh || early.room !== room || early.token !== token) return this.deps.mediaSession(room, token);
    return early.session.catch(() => this.deps.mediaSession(room, token));
  }

  /** Before a call replaces a room: the service is told the room is left. */
  private leaveRoomMessages(): void {
    const room = this.voiceChannelId.value;
    if (!room || this.callStatus.value) return;
    this.deps.channel.emit(room.startsWith(SPATIAL_PREFIX) ? 'spatial_leave' : 'voice_leave');
  }

  private reset(): void {
    batch(() => {
      this.voiceChannelId.value = null;
      this.callPeer.value = null;
      this.callStatus.value = null;
      this.callExpanded.value = true;
    });
  }

  private forcedLeave(text: string): void {
    this.deps.channel.emit('voice_leave');
    this.deps.channel.emit('spatial_leave');
    this.reset();
    this.voiceLabel.value = '';
    this.deps.alert(text);
  }

  private note(text: string): void {
    if (this.noteTimer) clearTimeout(this.noteTimer);
    this.callNote.value = text;
    this.noteTimer = setTimeout(() => {
      this.noteTimer = null;
      this.callNote.value = '';
    }, NOTE_MS);
  }

  private runClock(active: boolean): void {
    if (this.secondsTimer) clearInterval(this.secondsTimer);
    this.secondsTimer = null;
    this.callSeconds.value = 0;
    if (active) this.secondsTimer = setInterval(() => (this.callSeconds.value += 1), 1000);
  }

  private watchKeys(ptt: boolean, key: string): (() => void) | void {
    const win = this.deps.window;
    if (!ptt || !win) {
      if (this.pttDown) this.setPtt(false);
      return;
    }
    const down = (e: Event) => {
      const k = e as KeyboardEvent;
      if (k.code === key && !k.repeat) this.setPtt(true);
    };
    const up = (e: Event) => {
      if ((e as KeyboardEvent).code === key) this.setPtt(false);
    };
    const blur = () => this.setPtt(false);
    win.addEventListener('keydown', down);
    win.addEventListener('keyup', up);
    win.addEventListener('blur', blur);
    return () => {
      win.removeEventListener('keydown', down);
      win.removeEventListener('keyup', up);
      win.removeEventListener('blur', blur);
      this.setPtt(false);
    };
  }

  private setPtt(held: boolean): void {
    this.pttDown = held;
    this.transport?.setPttHeld(held);
  }

  // ---- media of the current room ----

  private pairChanged(room: string | null, token: string): void {
    const turn = ++this.pairTurn;
    this.closeMedia();
    if (!room || this.disposed) return;
    this.sessionFor(room, token).then(
      (session) => {
        if (turn !== this.pairTurn) return;
        if (session.backend !== 'halcyra') return this.fatal(voiceTexts.badBackend);
        batch(() => {
          this.muted.value = false;
          this.deafened.value = false;
          this.micError.value = false;
          this.feedbackGuard.value = false;
          this.isConnected.value = false;
          this.cameraOn.value = false;
          this.screenOn.value = false;
          this.speaking.value = new Set();
          this.videos.value = [];
          this.participants.value = [];
          this.ping.value = null;
          this.quality.value = null;
        });
        this.reconnects = 0;
        this.hasConnected = false;
        this.startTransport(session, turn);
      },
      (e: unknown) => {
        if (turn === this.pairTurn) this.fatal(messageOf(e) || voiceTexts.noSession);
      },
    );
  }

  private startTransport(session: MediaSession, turn: number): void {
    this.transport?.close();
    const live = () => turn === this.pairTurn;
    let t: CallTransport;
    const current = () => live() && this.transport === t;
    t = this.deps.createTransport(session, {
      micId: this.micId.value,
      speakerId: this.spkId.value,
      cameraId: this.camId.value,
      audioProcessing: { ...this.audioProcessing.value },
      micGain: this.voiceTuning.value.micGain,
      androidAudioPath: false,
      audioContainer: this.deps.audioContainer,
      getParticipantVolume: this.volumeOf,
      onConnected: () => current() && this.onConnected(t),
      onDisconnected: (e) => current() && this.onDisconnected(t, e, turn),
      onParticipants: (list) => {
        if (!current()) return;
        this.participantRecords = new Map(list.map((p) => [p.participantId, p]));
        this.participants.value = list.map((p) => ({
          identity: p.participantId,
          username: p.username,
          name: p.displayName || p.username,
          avatarUrl: p.avatarUrl,
          isLocal: p.participantId === t.participantId,
          micMuted: p.micMuted,
        }));
      },
      onVideos: (list: VideoEntry[]) => {
        if (!current()) return;
        batch(() => {
          this.cameraOn.value = list.some((v) => v.isLocal && v.source === 'camera');
          this.screenOn.value = list.some((v) => v.isLocal && v.source === 'screen');
          this.videos.value = list.map((v) => ({
            id: v.id,
            identity: this.participantRecords.get(v.participantId)?.username || v.participantId,
            source: v.source,
            isLocal: v.isLocal,
            track: v.track,
          }));
        });
      },
      onSpeaking: (set) => {
        if (live()) this.speaking.value = new Set(set);
      },
      onStats: (s) => {
        if (!current()) return;
        batch(() => {
          this.ping.value = s.ping;
          this.quality.value = s.quality;
        });
      },
      onMicError: (e) => {
        if (live()) this.micError.value = e !== null;
      },
      onError: (e) => {
        if (current()) this.log(voiceTexts.signalling, e);
      },
      onFeedbackGuard: (ducked) => {
        if (current()) this.feedbackGuard.value = ducked;
      },
    });
    this.transport = t;
    t.connect().catch((e: unknown) => {
      if (!current()) return;
      t.close();
      this.transport = null;
      if (this.hasConnected) this.scheduleReconnect(asError(e, voiceTexts.unknownMedia), turn);
      else this.fatal(messageOf(e) || voiceTexts.unknownMedia);
    });
  }

  private onConnected(t: CallTransport): void {
    this.hasConnected = true;
    this.reconnects = 0;
    batch(() => {
      this.isConnected.value = true;
      this.quality.value = 'excellent';
      this.micError.value = false;
    });
    void this.holdWakeLock();
    t.resumeAudio();
    const { mode, threshold } = this.transmit.value;
    t.setTransmitPolicy(mode, threshold).catch(() => undefined);
    if (this.pttDown) t.setPttHeld(true);
  }

  private onDisconnected(t: CallTransport, e: Error, turn: number): void {
    batch(() => {
      this.isConnected.value = false;
      this.ping.value = null;
      this.quality.value = 'lost';
    });
    t.close();
    this.transport = null;
    this.scheduleReconnect(e, turn);
  }

  private scheduleReconnect(e: Error, turn: number): void {
    if (turn !== this.pairTurn || !this.voiceChannelId.value || this.reconnectTimer) return;
    this.reconnects += 1;
    if (this.reconnects > MAX_RECONNECTS) return this.fatal(voiceTexts.reconnectFailed + e.message);
    const room = this.voiceChannelId.value;
    const token = this.deps.token.value;
    this.reconnectTimer = setTimeout(async () => {
      this.reconnectTimer = null;
      if (turn !== this.pairTurn) return;
      let session: MediaSession;
      try {
        session = await this.deps.mediaSession(room, token);
      } catch (err) {
        if (turn === this.pairTurn) this.scheduleReconnect(asError(err, voiceTexts.sessionRefresh), turn);
        return;
      }
      if (turn !== this.pairTurn) return;
      if (session.backend !== 'halcyra') return this.scheduleReconnect(new Error(voiceTexts.backendChanged), turn);
      this.startTransport(session, turn);
    }, RECONNECT_DELAY_MS);
  }

  /** A media failure that ends the room: the user is told, then the call is hung up or the room left. */
  private fatal(text: string): void {
    const room = this.voiceChannelId.value;
    this.deps.alert(text);
    if (room?.startsWith(CALL_PREFIX)) this.hangUp();
    else this.leave();
  }

  private async holdWakeLock(): Promise<void> {
    if (this.wakeLock || !this.deps.wakeLock) return;
    const turn = this.pairTurn;
    try {
      const lock = await this.deps.wakeLock();
      if (turn !== this.pairTurn || !lock) {
        await lock?.release();
        return;
      }
      this.wakeLock = lock;
    } catch {
      // a refused wake lock only means the screen may dim
    }
  }

  private closeMedia(): void {
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    this.wakeLock?.release().catch(() => undefined);
    this.wakeLock = null;
    const t = this.transport;
    this.transport = null;
    t?.close();
    this.participantRecords = new Map();
    batch(() => {
      this.participants.value = [];
      this.speaking.value = new Set();
      this.videos.value = [];
      this.ping.value = null;
      this.quality.value = null;
      this.cameraOn.value = false;
      this.screenOn.value = false;
      this.deafened.value = false;
      this.isConnected.value = false;
      this.feedbackGuard.value = false;
    });
    this.deps.audioContainer.replaceChildren();
  }

  private log(...args: unknown[]): void {
    (this.deps.log ?? console.warn)(...args);
  }
}
