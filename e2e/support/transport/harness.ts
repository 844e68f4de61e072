// Runs in the page: drives the client's media transport the way the call controller does, and measures
// what arrives. Bundled by transportPage.ts.
import { browserMediaPlatform, HalcyraTransport, type MediaPlatform, type VideoEntry } from '../../../client/calls/transport/halcyraTransport';
import type { HalcyraParticipant } from '../../../client/calls/transport/signals';
import type { MediaSession } from '../../../client/core/api/records';

interface Measured {
  frames: number;
  width: number;
}

// Small captures keep several pages on two cores: the transport's own constraints ask for 720p.
// A benchmark may set a larger size through `harness.video`.
let smallVideo: MediaTrackConstraints = { width: { ideal: 320 }, height: { ideal: 240 }, frameRate: { ideal: 10, max: 10 } };

/** Headless Chromium has no screen to share: a drawn canvas stands in for the captured display. */
function canvasScreen(): MediaStream {
  const canvas = document.createElement('canvas');
  canvas.width = 320;
  canvas.height = 180;
  const g = canvas.getContext('2d')!;
  let n = 0;
  setInterval(() => {
    n += 1;
    g.fillStyle = n % 2 ? '#1a6' : '#a61';
    g.fillRect(0, 0, canvas.width, canvas.height);
    g.fillStyle = '#fff';
    g.fillText(`экран ${n}`, 10, 90);
  }, 100);
  return canvas.captureStream(10);
}

const platform: MediaPlatform = {
  ...browserMediaPlatform,
  getUserMedia: (c) => browserMediaPlatform.getUserMedia(c.video ? { ...c, video: { ...(c.video as object), ...smallVideo } } : c),
  getDisplayMedia: async () => canvasScreen(),
};

class Harness {
  transport: HalcyraTransport | null = null;
  participants: HalcyraParticipant[] = [];
  videos: VideoEntry[] = [];
  connects = 0;
  disconnects: string[] = [];
  errors: string[] = [];
  micErrors: string[] = [];
  stats: Array<{ ping: number | null; quality: string }> = [];
  speaking: string[] = [];
  cameraWanted = false;
  private room = '';
  private token = '';
  private readonly container = document.createElement('div');
  private readonly videoElements = new Map<string, HTMLVideoElement>();
  private readonly audioPeaks = new Map<HTMLMediaElement, number>();
  private meterContext: AudioContext | null = null;

  constructor() {
    this.container.style.cssText = 'width:0;height:0;overflow:hidden';
    document.body.append(this.container);
  }

  set video(constraints: MediaTrackConstraints) {
    smallVideo = constraints;
  }

  /** The service origin, set by the test. */
  service = '';

  async session(): Promise<MediaSession> {
    const res = await fetch(`${this.service}/media/session?room=${encodeURIComponent(this.room)}`, { headers: { Authorization: `Bearer ${this.token}` } });
    const body = await res.json();
    if (!res.ok) throw new Error(body.error);
    return body as MediaSession;
  }

  /** Joins a room; reconnects like the controller after a disconnect notice. */
  async join(token: string, room: string): Promise<void> {
    this.token = token;
    this.room = room;
    await this.start(await this.session());
  }

  /** Connects with a given session (a test may hand in a foreign one); resolves with the failure text. */
  async tryConnect(session: MediaSession): Promise<string> {
    try {
      await this.start(session);
      return 'connected';
    } catch (err) {
      return (err as Error).message;
    }
  }

  private async start(session: MediaSession): Promise<void> {
    const transport: HalcyraTransport = new HalcyraTransport(
      session,
      {
        micId: '',
        speakerId: '',
        cameraId: '',
        audioProcessing: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
        micGain: 100,
        audioContainer: this.container,
        getParticipantVolume: () => 1,
        onConnected: () => {
          this.connects += 1;
          if (this.cameraWanted) void transport.setCameraEnabled(true, '');
        },
        onDisconnected: (e) => {
          if (this.transport !== transport) return;
          this.disconnects.push(e.message);
          transport.close();
          this.transport = null;
          void this.session().then((s) => this.start(s)).catch((err: Error) => this.errors.push(err.message));
        },
        onParticipants: (list) => {
          if (this.transport === transport) this.participants = list;
        },
        onVideos: (list) => {
          if (this.transport === transport) this.videos = list;
        },
        onSpeaking: (set) => {
          this.speaking = [...set];
        },
        onStats: (s) => {
          this.stats.push(s);
        },
        onMicError: (e) => {
          if (e) this.micErrors.push(e.message);
        },
        onError: (e) => this.errors.push(e.message),
        onFeedbackGuard: () => undefined,
      },
      platform,
    );
    this.transport = transport;
    await transport.connect();
  }

  async camera(on: boolean): Promise<void> {
    this.cameraWanted = on;
    await this.transport?.setCameraEnabled(on, '');
  }

  async screen(on: boolean): Promise<void> {
    await this.transport?.setScreenEnabled(on);
  }

  leave(): void {
    const t = this.transport;
    this.transport = null;
    t?.close();
  }

  /** Drops the signalling socket as a network would, without the transport's knowledge. */
  dropSocket(): void {
    const ws = (this.transport as unknown as { ws: WebSocket | null } | null)?.ws;
    ws?.close(4000, 'dropped by test');
  }

  nameOf(participantId: string): string {
    return this.participants.find((p) => p.participantId === participantId)?.username ?? participantId;
  }

  /** Remote videos now listed, each with the frames its element has shown. */
  remoteVideos(): Array<{ user: string; source: string } & Measured> {
    const out: Array<{ user: string; source: string } & Measured> = [];
    for (const v of this.videos) {
      if (v.isLocal) continue;
      let el = this.videoElements.get(v.id);
      if (!el || !v.track.elements.has(el)) {
        el = document.createElement('video');
        el.muted = true;
        v.track.attach(el);
        this.container.append(el);
        this.videoElements.set(v.id, el);
      }
      out.push({ user: this.nameOf(v.participantId), source: v.source, frames: el.getVideoPlaybackQuality().totalVideoFrames, width: el.videoWidth });
    }
    return out;
  }

  /** The loudest level each remote participant's playback has had since it started, by username. */
  audioLevels(): Record<string, number> {
    this.meterContext ??= new AudioContext();
    const ctx = this.meterContext;
    const out: Record<string, number> = {};
    for (const el of this.container.querySelectorAll('audio')) {
      if (!this.audioPeaks.has(el)) {
        this.audioPeaks.set(el, 0);
        const analyser = ctx.createAnalyser();
        analyser.fftSize = 512;
        ctx.createMediaStreamSource(el.srcObject as MediaStream).connect(analyser);
        const buf = new Float32Array(analyser.fftSize);
        const tick = setInterval(() => {
          if (!el.isConnected) return clearInterval(tick);
          analyser.getFloatTimeDomainData(buf);
          const rms = Math.sqrt(buf.reduce((a, b) => a + b * b, 0) / buf.length);
          this.audioPeaks.set(el, Math.max(this.audioPeaks.get(el) ?? 0, rms));
        }, 50);
      }
      const user = this.nameOf(el.dataset.participant ?? '');
      out[user] = Math.max(out[user] ?? 0, this.audioPeaks.get(el) ?? 0);
    }
    return out;
  }

  /** Forgets the peaks measured so far, so a later reading shows only new sound. */
  resetAudio(): void {
    for (const el of this.audioPeaks.keys()) this.audioPeaks.set(el, 0);
  }
}

(window as unknown as { harness: Harness }).harness = new Harness();
