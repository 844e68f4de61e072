/**
 * The connection to the media server for one room: a WebSocket with JSON signals and one peer connection
 * that publishes the microphone, camera and screen and receives everyone else's media. The server always
 * offers; this side only answers.
 */
import type { MediaSession } from '../../core/api/records';
import { FeedbackGuard, playbackVolume, rmsOfBytes, sameSet, SPEAKING_LEVEL, type InboundAudio } from './levels';
import { MicrophonePipeline, type AudioProcessing, type TransmitMode } from './microphone';
import { QualityMeter, readStats, type QualityReport } from './quality';
import {
  assignmentFromTrackId,
  readAssignments,
  readParticipants,
  type HalcyraParticipant,
  type TrackAssignment,
} from './signals';
import { TrackView } from './trackView';

export const transportTexts = {
  alreadyStarted: 'Halcyra transport уже запущен',
  noParams: 'Сервер не выдал параметры подключения Halcyra',
  version: (v: unknown) => `Версия протокола Halcyra ${String(v)} не поддерживается`,
  timeout: 'Halcyra не ответил вовремя',
  unreachable: 'Не удалось связаться с Halcyra',
  closed: 'Соединение с Halcyra закрыто',
  iceFailed: 'Halcyra: ICE-соединение не установлено',
  badAuth: 'Halcyra вернул несовместимый ответ авторизации',
  binary: 'Halcyra прислал неподдерживаемый бинарный сигнал',
  unknownEvent: 'Halcyra прислал неизвестное событие ',
  refused: 'Halcyra отклонил сигнал',
  noPc: 'PeerConnection Halcyra не создан',
  badOffer: 'Halcyra прислал некорректный WebRTC offer',
  noSlots: 'Halcyra не предоставил слоты микрофона, камеры и экрана',
  signalling: 'Ошибка сигналинга Halcyra',
  lost: 'Связь с Halcyra потеряна',
  webrtc: 'Halcyra WebRTC: ',
  cancelled: 'Подключение Halcyra отменено',
  noMic: 'Не удалось получить доступ к микрофону',
  noCamera: 'Камера не выдала видеодорожку',
  noScreen: 'Демонстрация экрана не выдала видеодорожку',
} as const;

export const CONNECT_TIMEOUT_MS = 15_000;
export const DISCONNECT_GRACE_MS = 5_000;
export const STATS_INTERVAL_MS = 2_000;
export const SPEAKING_INTERVAL_MS = 100;
export const FEEDBACK_INTERVAL_MS = 500;
const REMOTE_ANALYSER_SIZE = 256;
const SOCKET_CONNECTING = 0;
const SOCKET_OPEN = 1;

export interface VideoEntry {
  id: string;
  participantId: string;
  source: 'camera' | 'screen';
  isLocal: boolean;
  track: TrackView;
}

export interface TransportOptions {
  micId: string;
  speakerId: string;
  cameraId: string;
  audioProcessing: AudioProcessing;
  micGain: number;
  /** The mobile build's reduced audio path; the desktop never takes it. */
  androidAudioPath?: boolean;
  /** A hidden, zero-size element that holds the remote audio elements. */
  audioContainer: HTMLElement;
  getParticipantVolume(username: string): number;
  onConnected(): void;
  onDisconnected(error: Error): void;
  onParticipants(list: HalcyraParticipant[]): void;
  onVideos(list: VideoEntry[]): void;
  onSpeaking(usernames: Set<string>): void;
  onStats(report: QualityReport): void;
  onMicError(error: Error | null): void;
  onError(error: Error): void;
  onFeedbackGuard(ducked: boolean): void;
  onLocalLevel?(level: number): void;
}

/** The browser facilities the transport uses; tests may narrow capture sizes through it. */
export interface MediaPlatform {
  createWebSocket(url: string): WebSocket;
  createPeerConnection(config: RTCConfiguration): RTCPeerConnection;
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  getDisplayMedia(constraints: DisplayMediaStreamOptions): Promise<MediaStream>;
  createAudioContext(): AudioContext | null;
  now(): number;
}

export const browserMediaPlatform: MediaPlatform = {
  createWebSocket: (url) => new WebSocket(url),
  createPeerConnection: (config) => new RTCPeerConnection(config),
  getUserMedia: (c) => navigator.mediaDevices.getUserMedia(c),
  getDisplayMedia: (c) => navigator.mediaDevices.getDisplayMedia(c),
  createAudioContext: () => {
    try {
      return new AudioContext();
    } catch {
      return null;
    }
  },
  now: () => performance.now(),
};

interface RemoteVideo {
  id: string;
  participantId: string;
  source: 'camera' | 'screen';
  mediaTrack: MediaStreamTrack;
  track: TrackView;
}

interface RemoteAudio {
  participantId: string;
  mediaTrack: MediaStreamTrack;
  element: HTMLAudioElement;
  sourceNode: MediaStreamAudioSourceNode | null;
  analyser: AnalyserNode | null;
  silentGain: GainNode | null;
}

type Timer = ReturnType<typeof setTimeout>;

const asError = (err: unknown, fallback: string): Error =>
  err instanceof Error && err.message ? err : new Error(typeof err === 'string' && err ? err : fallback);

export class HalcyraTransport {
  private pc: RTCPeerConnection | null = null;
  private ws: WebSocket | null = null;
  private messageChain: Promise<void> = Promise.resolve();
  private authenticated = false;
  private connected = false;
  private closedByClient = false;
  private disconnectedNotified = false;
  /** Set the moment `connect` begins, before its first wait: a second call during the capture is refused too. */
  private started = false;
  private selfParticipantId = '';
  private participants = new Map<string, HalcyraParticipant>();
  private trackAssignments = new Map<string, TrackAssignment>();
  private cameraTrack: MediaStreamTrack | null = null;
  private screenTrack: MediaStreamTrack | null = null;
  private microphoneTransceiver: RTCRtpTransceiver | null = null;
  private cameraTransceiver: RTCRtpTransceiver | null = null;
  private screenTransceiver: RTCRtpTransceiver | null = null;
  private publishSlotsInitialized = false;
  private readonly mic: MicrophonePipeline;
  private localVideoTracks = new Map<'camera' | 'screen', TrackView>();
  private remoteVideoTracks = new Map<string, RemoteVideo>();
  private remoteAudioTracks = new Map<string, RemoteAudio>();
  private audioContext: AudioContext | null | undefined;
  private deafened = false;
  private pending: { resolve(): void; reject(e: Error): void } | null = null;
  private connectTimer: Timer | null = null;
  private disconnectTimer: Timer | null = null;
  private statsTimer: ReturnType<typeof setInterval> | null = null;
  private speakingTimer: ReturnType<typeof setInterval> | null = null;
  private feedbackTimer: ReturnType<typeof setInterval> | null = null;
  private readonly quality = new QualityMeter();
  private lastSpeaking = new Set<string>();
  private readonly guard = new FeedbackGuard();
  private readonly levelBytes = new Uint8Array(REMOTE_ANALYSER_SIZE);

  constructor(
    private readonly session: MediaSession,
    private readonly options: TransportOptions,
    private readonly platform: MediaPlatform = browserMediaPlatform,
  ) {
    this.mic = new MicrophonePipeline(
      {
        getUserMedia: (c) => platform.getUserMedia(c),
        audioContext: () => this.context(),
        publish: async (track) => {
          if (this.microphoneTransceiver) await this.microphoneTransceiver.sender.replaceTrack(track);
        },
        onMicError: (e) => options.onMicError(e),
        sendState: () => this.sendState(),
        onLocalLevel: options.onLocalLevel ? (l) => options.onLocalLevel?.(l) : undefined,
        now: () => platform.now(),
      },
      options.micId,
      options.audioProcessing,
      options.micGain,
    );
  }

  /** The own participant id, empty until admitted. */
  get participantId(): string {
    return this.selfParticipantId;
  }

  // ---- connection ----

  async connect(): Promise<void> {
    if (this.started || this.pc || this.ws) throw new Error(transportTexts.alreadyStarted);
    const { url, token, protocolVersion } = this.session;
    if (!token || !url) throw new Error(transportTexts.noParams);
    if (protocolVersion !== 1) throw new Error(transportTexts.version(protocolVersion));
    this.started = true;
    const done = new Promise<void>((resolve, reject) => {
      this.pending = { resolve, reject };
    });

    // The signalling socket opens while the microphone is captured; its messages wait for the microphone,
    // since the answer to the server's offer carries it.
    const micReady = (async () => {
      try {
        await this.mic.install(await this.mic.capture());
      } catch (err) {
        if (!this.closedByClient) this.options.onMicError(asError(err, transportTexts.noMic));
      }
      if (this.closedByClient) {
        // Closed while the microphone was being captured: what the capture opened is closed here.
        this.mic.stop();
        this.closeAudioContext();
      }
    })();
    this.messageChain = micReady;

    const pc = this.platform.createPeerConnection({ iceServers: this.session.iceServers ?? [] });
    this.pc = pc;
    pc.onicecandidate = (e) => {
      if (e.candidate && e.candidate.candidate) this.send('candidate', e.candidate.toJSON());
    };
    pc.ontrack = (e) => this.onRemoteTrack(e.transceiver, e.track);
    pc.onconnectionstatechange = () => this.onConnectionState(pc.connectionState);
    pc.oniceconnectionstatechange = () => {
      if (pc.iceConnectionState !== 'failed' || this.closedByClient) return;
      const err = new Error(transportTexts.iceFailed);
      if (this.connected) this.disconnectNotice(err);
      else this.failPending(err);
    };

    this.connectTimer = setTimeout(() => {
      this.failPending(new Error(transportTexts.timeout));
      this.close();
    }, CONNECT_TIMEOUT_MS);

    const ws = this.platform.createWebSocket(url);
    this.ws = ws;
    ws.onopen = () => ws.send(JSON.stringify({ event: 'authenticate', data: { token } }));
    ws.onmessage = (e: MessageEvent) => {
      this.messageChain = this.messageChain.then(() => this.handleSignal(e.data)).catch((err: unknown) => this.signalFailed(err));
    };
    // The socket's end is taken in turn after the messages before it, which may wait for the microphone: a
    // refusal the server sent just before closing is what the user is told, not the bare close.
    const inTurn = (step: () => void) => {
      this.messageChain = this.messageChain.then(step);
    };
    ws.onerror = () =>
      inTurn(() => {
        if (!this.connected) this.failPending(new Error(transportTexts.unreachable));
      });
    ws.onclose = (e: CloseEvent) =>
      inTurn(() => {
        if (this.closedByClient) return;
        const err = new Error(e.reason ? `${transportTexts.closed}: ${e.reason}` : transportTexts.closed);
        this.failPending(err);
        if (this.connected) this.disconnectNotice(err);
      });
    return done;
  }

  private completePending(): void {
    const p = this.pending;
    this.pending = null;
    this.clearConnectTimer();
    p?.resolve();
  }

  private failPending(err: Error): void {
    const p = this.pending;
    this.pending = null;
    this.clearConnectTimer();
    p?.reject(err);
  }

  private clearConnectTimer(): void {
    if (this.connectTimer) clearTimeout(this.connectTimer);
    this.connectTimer = null;
  }

  private onConnectionState(state: RTCPeerConnectionState): void {
    if (this.closedByClient || this.disconnectedNotified) return;
    if (state === 'connected') {
      if (this.disconnectTimer) clearTimeout(this.disconnectTimer);
      this.disconnectTimer = null;
      if (!this.connected) {
        this.connected = true;
        this.completePending();
        this.options.onConnected();
        this.startMediaTimers();
      }
    } else if (state === 'disconnected') {
      this.options.onStats({ ping: null, quality: 'lost' });
      if (!this.disconnectTimer) {
        this.disconnectTimer = setTimeout(() => {
          this.disconnectTimer = null;
          this.disconnectNotice(new Error(transportTexts.lost));
        }, DISCONNECT_GRACE_MS);
      }
    } else if (state === 'failed' || state === 'closed') {
      this.disconnectNotice(new Error(transportTexts.webrtc + state));
    }
  }

  /** The single end of a transport that the client did not close itself. */
  private disconnectNotice(err: Error): void {
    if (this.disconnectedNotified || this.closedByClient) return;
    this.disconnectedNotified = true;
    this.stopTimers();
    this.options.onDisconnected(err);
  }

  private signalFailed(err: unknown): void {
    const error = asError(err, transportTexts.signalling);
    this.options.onError(error);
    this.failPending(error);
    if (this.connected) this.disconnectNotice(error);
  }

  // ---- signals ----

  private send(event: string, data: unknown): void {
    const ws = this.ws;
    if (!ws || ws.readyState !== SOCKET_OPEN) return;
    if (!this.authenticated && event !== 'authenticate') return;
    ws.send(JSON.stringify({ event, data }));
  }

  private sendState(): void {
    this.send('state', {
      micMuted: this.mic.reportsMuted(),
      cameraOn: !!this.cameraTrack && this.cameraTrack.readyState === 'live',
      screenOn: !!this.screenTrack && this.screenTrack.readyState === 'live',
    });
  }

  private async handleSignal(frame: unknown): Promise<void> {
    if (this.closedByClient) return;
    if (typeof frame !== 'string') throw new Error(transportTexts.binary);
    let message: { event?: unknown; data?: unknown };
    try {
      message = JSON.parse(frame) as { event?: unknown; data?: unknown };
    } catch {
      throw new Error(transportTexts.signalling);
    }
    const data = message?.data as Record<string, unknown> | null | undefined;
    switch (message?.event) {
      case 'authenticated': {
        const id = data?.participantId;
        if (typeof id !== 'string' || !id || data?.protocolVersion !== 1) throw new Error(transportTexts.badAuth);
        this.selfParticipantId = id;
        this.authenticated = true;
        this.sendState();
        return;
      }
      case 'participants':
        return this.onParticipants(readParticipants(data));
      case 'tracks':
        this.trackAssignments = new Map(readAssignments(data).map((a) => [a.mid, a]));
        this.reconcile();
        return;
      case 'offer':
        return this.onOffer(data);
      case 'candidate':
        if (this.pc && data) await this.pc.addIceCandidate(data as RTCIceCandidateInit);
        return;
      case 'error':
        throw new Error(typeof data?.message === 'string' && data.message ? data.message : transportTexts.refused);
      default:
        throw new Error(transportTexts.unknownEvent + String(message?.event));
    }
  }

  private onParticipants(list: HalcyraParticipant[]): void {
    this.participants = new Map(list.map((p) => [p.participantId, p]));
    for (const [mid, video] of this.remoteVideoTracks) {
      if (this.participants.has(video.participantId)) continue;
      video.track.dispose();
      this.remoteVideoTracks.delete(mid);
    }
    for (const [mid, audio] of this.remoteAudioTracks) if (!this.participants.has(audio.participantId)) this.removeRemoteAudio(mid);
    this.applyAllVolumes();
    this.options.onParticipants(list);
    this.emitVideos();
  }

  private async onOffer(data: Record<string, unknown> | null | undefined): Promise<void> {
    const pc = this.pc;
    if (!pc) throw new Error(transportTexts.noPc);
    if (data?.type !== 'offer' || typeof data.sdp !== 'string' || !data.sdp) throw new Error(transportTexts.badOffer);
    await pc.setRemoteDescription({ type: 'offer', sdp: data.sdp });
    this.reconcile();
    if (!this.publishSlotsInitialized) {
      const transceivers = pc.getTransceivers();
      const mic = transceivers.find((t) => t.receiver.track.kind === 'audio');
      const [camera, screen] = transceivers.filter((t) => t.receiver.track.kind === 'video');
      if (!mic || !camera || !screen) throw new Error(transportTexts.noSlots);
      this.microphoneTransceiver = mic;
      this.cameraTransceiver = camera;
      this.screenTransceiver = screen;
      for (const t of [mic, camera, screen]) t.direction = 'sendrecv';
      await mic.sender.replaceTrack(this.mic.track);
      await camera.sender.replaceTrack(this.cameraTrack);
      await screen.sender.replaceTrack(this.screenTrack);
      this.publishSlotsInitialized = true;
    }
    const answer = await pc.createAnswer();
    await pc.setLocalDescription(answer);
    this.send('answer', { type: answer.type, sdp: answer.sdp });
  }

  // ---- remote media ----

  private onRemoteTrack(transceiver: RTCRtpTransceiver, track: MediaStreamTrack): void {
    if (this.closedByClient) return;
    const mid = transceiver.mid;
    if (!mid) return;
    const assignment = this.trackAssignments.get(mid) ?? assignmentFromTrackId(mid, track.id);
    if (!assignment) return;
    this.addAssigned(mid, assignment, track);
    this.emitVideos();
  }

  private addAssigned(mid: string, a: TrackAssignment, track: MediaStreamTrack): void {
    if (!a.participantId || a.participantId === this.selfParticipantId) return;
    if (a.source === 'microphone' && track.kind === 'audio') {
      const current = this.remoteAudioTracks.get(mid);
      if (current && current.participantId === a.participantId && current.mediaTrack === track) return;
      this.playRemoteAudio(mid, a.participantId, track);
    } else if ((a.source === 'camera' || a.source === 'screen') && track.kind === 'video') {
      const current = this.remoteVideoTracks.get(mid);
      if (current && current.participantId === a.participantId && current.source === a.source && current.mediaTrack === track) return;
      current?.track.dispose();
      const entry: RemoteVideo = { id: a.trackId, participantId: a.participantId, source: a.source, mediaTrack: track, track: new TrackView(track) };
      this.remoteVideoTracks.set(mid, entry);
      track.addEventListener('ended', () => {
        if (this.remoteVideoTracks.get(mid) !== entry) return;
        entry.track.dispose();
        this.remoteVideoTracks.delete(mid);
        this.emitVideos();
      });
    }
  }

  private reconcile(): void {
    for (const [mid, audio] of this.remoteAudioTracks) {
      const a = this.trackAssignments.get(mid);
      if (!a || a.participantId !== audio.participantId || a.source !== 'microphone') this.removeRemoteAudio(mid);
    }
    for (const [mid, video] of this.remoteVideoTracks) {
      const a = this.trackAssignments.get(mid);
      if (a && a.participantId === video.participantId && a.source === video.source) continue;
      video.track.dispose();
      this.remoteVideoTracks.delete(mid);
    }
    for (const t of this.pc?.getTransceivers() ?? []) {
      const a = t.mid ? this.trackAssignments.get(t.mid) : undefined;
      if (t.mid && a) this.addAssigned(t.mid, a, t.receiver.track);
    }
    this.emitVideos();
  }

  private emitVideos(): void {
    const list: VideoEntry[] = [];
    for (const source of ['camera', 'screen'] as const) {
      const view = this.localVideoTracks.get(source);
      if (view) list.push({ id: `local:${source}`, participantId: this.selfParticipantId, source, isLocal: true, track: view });
    }
    for (const v of this.remoteVideoTracks.values()) {
      const p = this.participants.get(v.participantId);
      if (p && (v.source === 'camera' ? p.cameraOn : p.screenOn)) {
        list.push({ id: v.id, participantId: v.participantId, source: v.source, isLocal: false, track: v.track });
      }
    }
    this.options.onVideos(list);
  }

  private context(): AudioContext | null {
    // After close nothing may open a context that nobody would close again.
    if (this.closedByClient) return null;
    if (this.audioContext === undefined) this.audioContext = this.platform.createAudioContext();
    return this.audioContext;
  }

  private closeAudioContext(): void {
    this.audioContext?.close().catch(() => undefined);
    this.audioContext = null;
  }

  private playRemoteAudio(mid: string, participantId: string, track: MediaStreamTrack): void {
    this.removeRemoteAudio(mid);
    const stream = new MediaStream([track]);
    const ctx = this.context();
    let sourceNode: MediaStreamAudioSourceNode | null = null;
    let analyser: AnalyserNode | null = null;
    let silentGain: GainNode | null = null;
    if (ctx) {
      // The graph only meters the voice for speaking detection; the element below is the one playback.
      sourceNode = ctx.createMediaStreamSource(stream);
      analyser = ctx.createAnalyser();
      analyser.fftSize = REMOTE_ANALYSER_SIZE;
      silentGain = ctx.createGain();
      silentGain.gain.value = 0;
      sourceNode.connect(analyser);
      analyser.connect(silentGain);
      silentGain.connect(ctx.destination);
    }
    const element = document.createElement('audio');
    element.autoplay = true;
    element.setAttribute('playsinline', '');
    element.srcObject = stream;
    element.dataset.participant = participantId;
    this.options.audioContainer.append(element);
    if (this.options.speakerId) this.routeToSpeaker(element);
    element.play().catch(() => undefined);
    const entry: RemoteAudio = { participantId, mediaTrack: track, element, sourceNode, analyser, silentGain };
    this.remoteAudioTracks.set(mid, entry);
    this.applyVolume(entry);
    track.addEventListener('ended', () => {
      if (this.remoteAudioTracks.get(mid) === entry) this.removeRemoteAudio(mid);
    });
    this.startMediaTimers();
  }

  /** Routes an element to the chosen speaker; the empty id is the system default, so choosing it again re-routes too. */
  private routeToSpeaker(element: HTMLAudioElement): void {
    const sink = element as HTMLAudioElement & { setSinkId?: (id: string) => Promise<void> };
    if (sink.setSinkId) sink.setSinkId(this.options.speakerId).catch(() => undefined);
  }

  private removeRemoteAudio(mid: string): void {
    const entry = this.remoteAudioTracks.get(mid);
    if (!entry) return;
    this.remoteAudioTracks.delete(mid);
    entry.element.remove();
    entry.element.srcObject = null;
    for (const node of [entry.sourceNode, entry.analyser, entry.silentGain]) {
      try {
        node?.disconnect();
      } catch {
        // already disconnected
      }
    }
  }

  private applyVolume(entry: RemoteAudio): void {
    const username = this.participants.get(entry.participantId)?.username ?? '';
    // Whose voice an element plays, for anyone inspecting the page (the participant list may arrive later).
    if (username) entry.element.dataset.username = username;
    const { muted, volume } = playbackVolume(this.options.getParticipantVolume(username), this.deafened, this.guard.ducked);
    entry.element.muted = muted;
    entry.element.volume = volume;
  }

  private applyAllVolumes(): void {
    for (const entry of this.remoteAudioTracks.values()) this.applyVolume(entry);
  }

  // ---- timers ----

  private startMediaTimers(): void {
    if (this.closedByClient || this.disconnectedNotified) return;
    this.statsTimer ??= setInterval(() => void this.statsRound(), STATS_INTERVAL_MS);
    this.speakingTimer ??= setInterval(() => this.speakingRound(), SPEAKING_INTERVAL_MS);
    this.feedbackTimer ??= setInterval(() => void this.feedbackRound(), FEEDBACK_INTERVAL_MS);
  }

  private stopTimers(): void {
    for (const t of [this.connectTimer, this.disconnectTimer]) if (t) clearTimeout(t);
    for (const t of [this.statsTimer, this.speakingTimer, this.feedbackTimer]) if (t) clearInterval(t);
    this.connectTimer = this.disconnectTimer = this.statsTimer = this.speakingTimer = this.feedbackTimer = null;
  }

  private live(): boolean {
    return !this.closedByClient && !this.disconnectedNotified;
  }

  private async statsRound(): Promise<void> {
    const pc = this.pc;
    if (!pc || pc.connectionState !== 'connected') return;
    try {
      const report = await pc.getStats();
      if (!this.live()) return;
      this.options.onStats(this.quality.add(readStats(report.values() as Iterable<Record<string, unknown>>)));
    } catch {
      // a round that cannot read statistics is skipped
    }
  }

  private speakingRound(): void {
    if (!this.live()) return;
    this.mic.collectLevel();
    const speaking = new Set<string>();
    for (const entry of this.remoteAudioTracks.values()) {
      const username = this.participants.get(entry.participantId)?.username;
      if (!entry.analyser || !username) continue;
      entry.analyser.getByteTimeDomainData(this.levelBytes);
      if (rmsOfBytes(this.levelBytes) > SPEAKING_LEVEL) speaking.add(username);
    }
    if (sameSet(speaking, this.lastSpeaking)) return;
    this.lastSpeaking = speaking;
    this.options.onSpeaking(new Set(speaking));
  }

  private async feedbackRound(): Promise<void> {
    const pc = this.pc;
    if (!pc || !this.connected || pc.connectionState !== 'connected') return;
    let streams: InboundAudio[];
    try {
      const report = await pc.getStats();
      streams = [...(report.values() as Iterable<Record<string, unknown>>)].filter((s) => s.type === 'inbound-rtp' && s.kind === 'audio') as InboundAudio[];
    } catch {
      return;
    }
    if (!this.live()) return;
    const sample = this.guard.sampleOf(streams);
    if (sample === undefined || !this.guard.add(sample)) return;
    this.applyAllVolumes();
    this.options.onFeedbackGuard(this.guard.ducked);
  }

  // ---- local media ----

  setMuted(muted: boolean): void {
    this.mic.setMuted(muted);
  }

  setDeafened(deafened: boolean): void {
    this.deafened = deafened;
    this.applyAllVolumes();
  }

  setParticipantVolume(username: string): void {
    for (const entry of this.remoteAudioTracks.values()) {
      if ((this.participants.get(entry.participantId)?.username ?? '') === username) this.applyVolume(entry);
    }
  }

  restartMicrophone(micId: string, processing: AudioProcessing): Promise<void> {
    this.options.micId = micId;
    this.options.audioProcessing = processing;
    return this.mic.restart(micId, processing);
  }

  setMicGain(percent: number): Promise<void> {
    return this.mic.setMicGain(percent);
  }

  setTransmitPolicy(mode: TransmitMode, threshold: number): Promise<void> {
    return this.mic.setTransmitPolicy(mode, threshold);
  }

  setPttHeld(held: boolean): void {
    this.mic.setPttHeld(held);
  }

  async setCameraEnabled(enabled: boolean, cameraId: string): Promise<void> {
    this.options.cameraId = cameraId;
    if (!enabled) return this.stopVideo('camera');
    const video: MediaTrackConstraints = { width: { ideal: 1280 }, height: { ideal: 720 }, frameRate: { ideal: 30, max: 30 } };
    if (cameraId) video.deviceId = { exact: cameraId };
    const stream = await this.platform.getUserMedia({ video, audio: false });
    const track = stream.getVideoTracks()[0];
    if (!track) throw new Error(transportTexts.noCamera);
    await this.startVideo('camera', track);
  }

  async setScreenEnabled(enabled: boolean): Promise<void> {
    if (!enabled) return this.stopVideo('screen');
    const stream = await this.platform.getDisplayMedia({
      video: { width: { ideal: 1920 }, height: { ideal: 1080 }, frameRate: { ideal: 30, max: 30 } },
      audio: false,
    });
    const track = stream.getVideoTracks()[0];
    if (!track) throw new Error(transportTexts.noScreen);
    await this.startVideo('screen', track);
  }

  private slotOf(source: 'camera' | 'screen'): RTCRtpTransceiver | null {
    return source === 'camera' ? this.cameraTransceiver : this.screenTransceiver;
  }

  private async startVideo(source: 'camera' | 'screen', track: MediaStreamTrack): Promise<void> {
    if (this.closedByClient) {
      track.stop();
      return;
    }
    const previous = source === 'camera' ? this.cameraTrack : this.screenTrack;
    const slot = this.slotOf(source);
    if (slot) {
      try {
        await slot.sender.replaceTrack(track);
      } catch (err) {
        await slot.sender.replaceTrack(previous).catch(() => undefined);
        track.stop();
        throw err;
      }
      // Closed while the sender took the track: the camera or the share must not stay on behind a closed call.
      if (this.closedByClient) {
        track.stop();
        return;
      }
    }
    if (source === 'camera') this.cameraTrack = track;
    else this.screenTrack = track;
    previous?.stop();
    this.localVideoTracks.get(source)?.dispose();
    this.localVideoTracks.set(source, new TrackView(track));
    this.emitVideos();
    this.sendState();
    // A removed camera or a share ended from the system's own bar switches the source off.
    track.addEventListener('ended', () => {
      if ((source === 'camera' ? this.cameraTrack : this.screenTrack) === track) void this.stopVideo(source);
    });
  }

  private async stopVideo(source: 'camera' | 'screen'): Promise<void> {
    const slot = this.slotOf(source);
    if (slot) await slot.sender.replaceTrack(null).catch(() => undefined);
    const track = source === 'camera' ? this.cameraTrack : this.screenTrack;
    if (source === 'camera') this.cameraTrack = null;
    else this.screenTrack = null;
    track?.stop();
    this.localVideoTracks.get(source)?.dispose();
    this.localVideoTracks.delete(source);
    this.emitVideos();
    this.sendState();
  }

  async switchDevices(micId: string, speakerId: string, cameraId: string): Promise<void> {
    this.options.speakerId = speakerId;
    const micChanged = micId !== this.options.micId;
    const cameraChanged = cameraId !== this.options.cameraId;
    for (const entry of this.remoteAudioTracks.values()) this.routeToSpeaker(entry.element);
    if (micChanged) await this.restartMicrophone(micId, this.options.audioProcessing);
    if (cameraChanged) {
      this.options.cameraId = cameraId;
      if (this.cameraTrack) await this.setCameraEnabled(true, cameraId);
    }
  }

  /** After a user gesture: a suspended audio context and blocked elements get another chance. */
  resumeAudio(): void {
    this.audioContext?.resume().catch(() => undefined);
    for (const entry of this.remoteAudioTracks.values()) entry.element.play().catch(() => undefined);
  }

  close(): void {
    if (this.closedByClient) return;
    this.closedByClient = true;
    this.stopTimers();
    this.failPending(new Error(transportTexts.cancelled));
    if (this.ws && (this.ws.readyState === SOCKET_OPEN || this.ws.readyState === SOCKET_CONNECTING)) this.ws.close(1000, 'client disconnect');
    this.pc?.close();
    this.mic.stop();
    this.cameraTrack?.stop();
    this.screenTrack?.stop();
    this.cameraTrack = this.screenTrack = null;
    for (const view of this.localVideoTracks.values()) view.dispose();
    this.localVideoTracks.clear();
    for (const v of this.remoteVideoTracks.values()) v.track.dispose();
    this.remoteVideoTracks.clear();
    for (const mid of [...this.remoteAudioTracks.keys()]) this.removeRemoteAudio(mid);
    this.closeAudioContext();
    this.options.onSpeaking(new Set());
    this.options.onVideos([]);
  }
}
