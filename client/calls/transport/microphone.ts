/** The microphone side of a call: capture, input gain, voice activation, push-to-talk and the local level. */
import { rmsOfBytes } from './levels';

export type TransmitMode = 'open' | 'vad' | 'ptt';

export interface AudioProcessing {
  echoCancellation: boolean;
  noiseSuppression: boolean;
  autoGainControl: boolean;
}

export const micTexts = {
  noTrack: 'Микрофон не выдал аудиодорожку',
  ended: 'Микрофон перестал передавать звук',
  restartFailed: 'Не удалось переключить микрофон',
} as const;

export const VAD_HANGOVER_MS = 320;
const MIC_ANALYSER_SIZE = 512;

const clamp = (v: number, lo: number, hi: number) => (Number.isFinite(v) ? Math.min(hi, Math.max(lo, v)) : lo);

/** Whether the gate lets sound through in a mode. */
export function gateIsOpen(mode: TransmitMode, pttHeld: boolean, now: number, hangoverUntil: number): boolean {
  if (mode === 'ptt') return pttHeld;
  if (mode === 'vad') return now < hangoverUntil;
  return true;
}

/** What the pipeline takes from its transport. */
export interface MicrophoneHost {
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  audioContext(): AudioContext | null;
  /** Puts a track on the microphone slot's sender when the slot exists. */
  publish(track: MediaStreamTrack | null): Promise<void>;
  onMicError(error: Error | null): void;
  sendState(): void;
  onLocalLevel?(level: number): void;
  now(): number;
}

export class MicrophonePipeline {
  track: MediaStreamTrack | null = null;
  muted = false;
  micGain: number;
  transmitMode: TransmitMode = 'open';
  vadThreshold = 0.06;
  pttHeld = false;
  gateOpen = true;
  vadHangoverUntil = 0;
  private rawTrack: MediaStreamTrack | null = null;
  private sourceNode: MediaStreamAudioSourceNode | null = null;
  private gainNode: GainNode | null = null;
  private analyser: AnalyserNode | null = null;
  private destination: MediaStreamAudioDestinationNode | null = null;
  private readonly levelBytes = new Uint8Array(MIC_ANALYSER_SIZE);

  constructor(
    private readonly host: MicrophoneHost,
    public micId: string,
    public processing: AudioProcessing,
    micGain: number,
  ) {
    this.micGain = clamp(micGain, 0, 300);
  }

  private graphNeeded(): boolean {
    return this.micGain !== 100 || this.transmitMode === 'vad';
  }

  /** A new microphone track, through the gain and level graph when one is needed. */
  async capture(): Promise<MediaStreamTrack> {
    const audio: MediaTrackConstraints = { ...this.processing };
    if (this.micId) audio.deviceId = { exact: this.micId };
    const stream = await this.host.getUserMedia({ audio, video: false });
    const captured = stream.getAudioTracks()[0];
    if (!captured) throw new Error(micTexts.noTrack);
    this.teardownGraph();
    const ctx = this.graphNeeded() ? this.host.audioContext() : null;
    if (!ctx) return captured;
    this.rawTrack = captured;
    this.sourceNode = ctx.createMediaStreamSource(new MediaStream([captured]));
    this.gainNode = ctx.createGain();
    this.gainNode.gain.value = this.micGain / 100;
    this.analyser = ctx.createAnalyser();
    this.analyser.fftSize = MIC_ANALYSER_SIZE;
    this.destination = ctx.createMediaStreamDestination();
    this.sourceNode.connect(this.gainNode);
    this.gainNode.connect(this.analyser);
    this.analyser.connect(this.destination);
    const out = this.destination.stream.getAudioTracks()[0];
    if (!out) throw new Error(micTexts.noTrack);
    return out;
  }

  /** Makes a track the published microphone; the previous one stops once the new one is on the sender. */
  async install(track: MediaStreamTrack): Promise<void> {
    const previous = this.track;
    this.track = track;
    this.applyGate();
    // The device may stop delivering: the graph's output never ends, so the captured track is watched too.
    const watched = this.rawTrack ?? track;
    watched.addEventListener('ended', () => {
      if (this.track !== track) return;
      this.host.onMicError(new Error(micTexts.ended));
      this.host.sendState();
    });
    try {
      await this.host.publish(track);
    } catch (err) {
      this.track = previous;
      track.stop();
      throw err;
    }
    if (previous && previous !== track) previous.stop();
    this.host.sendState();
  }

  /** Captures anew with the given device and flags and replaces the running track. */
  async restart(micId: string, processing: AudioProcessing): Promise<void> {
    this.micId = micId;
    this.processing = processing;
    try {
      await this.install(await this.capture());
      this.host.onMicError(null);
    } catch (err) {
      const error = err instanceof Error && err.message ? err : new Error(micTexts.restartFailed);
      this.host.onMicError(error);
      throw error;
    }
  }

  setMuted(muted: boolean): void {
    this.muted = muted;
    this.applyGate();
    this.host.sendState();
  }

  async setMicGain(percent: number): Promise<void> {
    this.micGain = clamp(percent, 0, 300);
    if (this.gainNode) this.gainNode.gain.value = this.micGain / 100;
    else if (this.track && this.graphNeeded()) await this.restart(this.micId, this.processing);
  }

  async setTransmitPolicy(mode: TransmitMode, threshold: number): Promise<void> {
    this.transmitMode = mode;
    this.vadThreshold = clamp(threshold, 0, 1);
    if (this.track && this.graphNeeded() && !this.analyser) await this.restart(this.micId, this.processing);
    else this.applyGate();
  }

  setPttHeld(held: boolean): void {
    if (held === this.pttHeld) return;
    this.pttHeld = held;
    this.applyGate();
  }

  /** The 100 ms level step: reports the level and drives voice activation. */
  collectLevel(): void {
    if (!this.analyser) return;
    this.analyser.getByteTimeDomainData(this.levelBytes);
    const level = rmsOfBytes(this.levelBytes);
    this.host.onLocalLevel?.(level);
    if (this.transmitMode === 'vad') {
      if (level >= this.vadThreshold) this.vadHangoverUntil = this.host.now() + VAD_HANGOVER_MS;
      this.applyGate();
    }
  }

  applyGate(): void {
    this.gateOpen = gateIsOpen(this.transmitMode, this.pttHeld, this.host.now(), this.vadHangoverUntil);
    if (this.track) this.track.enabled = !this.muted && this.gateOpen;
  }

  /** Whether the published microphone is silent for the others. */
  reportsMuted(): boolean {
    return this.muted || !this.track || this.track.readyState === 'ended' || this.rawTrack?.readyState === 'ended';
  }

  private teardownGraph(): void {
    for (const node of [this.sourceNode, this.gainNode, this.analyser, this.destination]) {
      try {
        node?.disconnect();
      } catch {
        // already disconnected
      }
    }
    this.rawTrack?.stop();
    this.rawTrack = null;
    this.sourceNode = this.gainNode = this.analyser = this.destination = null;
  }

  stop(): void {
    this.track?.stop();
    this.track = null;
    this.teardownGraph();
  }
}
