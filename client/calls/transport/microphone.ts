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
/** The input gain when none that is a number was given. */
export const DEFAULT_MIC_GAIN = 100;

const clamp = (v: number, lo: number, hi: number) => (Number.isFinite(v) ? Math.min(hi, Math.max(lo, v)) : lo);

/** An input gain in percent, 0–300; anything that is not a number is the neutral 100, never silence. */
export function micGainOf(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? clamp(value, 0, 300) : DEFAULT_MIC_GAIN;
}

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

/** The gain and level graph between the captured track and the published one. */
interface MicGraph {
  raw: MediaStreamTrack;
  source: MediaStreamAudioSourceNode;
  gain: GainNode;
  analyser: AnalyserNode;
  destination: MediaStreamAudioDestinationNode;
}

/** A capture not yet published: its track, and the graph it comes out of when one was built. */
export interface CapturedMicrophone {
  track: MediaStreamTrack;
  graph: MicGraph | null;
}

function disposeGraph(graph: MicGraph | null): void {
  if (!graph) return;
  for (const node of [graph.source, graph.gain, graph.analyser, graph.destination]) {
    try {
      node.disconnect();
    } catch {
      // already disconnected
    }
  }
  graph.raw.stop();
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
  /** The graph of the published track; a new capture's graph replaces it only once that track is published. */
  private graph: MicGraph | null = null;
  private readonly levelBytes = new Uint8Array(MIC_ANALYSER_SIZE);

  constructor(
    private readonly host: MicrophoneHost,
    public micId: string,
    public processing: AudioProcessing,
    micGain: number,
  ) {
    this.micGain = micGainOf(micGain);
  }

  private graphNeeded(): boolean {
    return this.micGain !== 100 || this.transmitMode === 'vad';
  }

  /**
   * A new microphone capture, through the gain and level graph when one is needed. The running track and its
   * graph stay untouched until the new one is installed: a capture that is never published leaves them live.
   */
  async capture(): Promise<CapturedMicrophone> {
    const audio: MediaTrackConstraints = { ...this.processing };
    if (this.micId) audio.deviceId = { exact: this.micId };
    const stream = await this.host.getUserMedia({ audio, video: false });
    const captured = stream.getAudioTracks()[0];
    if (!captured) {
      for (const t of stream.getTracks()) t.stop();
      throw new Error(micTexts.noTrack);
    }
    const ctx = this.graphNeeded() ? this.host.audioContext() : null;
    if (!ctx) return { track: captured, graph: null };
    const graph: MicGraph = {
      raw: captured,
      source: ctx.createMediaStreamSource(new MediaStream([captured])),
      gain: ctx.createGain(),
      analyser: ctx.createAnalyser(),
      destination: ctx.createMediaStreamDestination(),
    };
    graph.gain.gain.value = this.micGain / 100;
    graph.analyser.fftSize = MIC_ANALYSER_SIZE;
    graph.source.connect(graph.gain);
    graph.gain.connect(graph.analyser);
    graph.analyser.connect(graph.destination);
    // A context made before any user gesture starts suspended: its output would be silence and the level 0.
    if (ctx.state === 'suspended') ctx.resume().catch(() => undefined);
    const out = graph.destination.stream.getAudioTracks()[0];
    if (!out) {
      disposeGraph(graph);
      throw new Error(micTexts.noTrack);
    }
    return { track: out, graph };
  }

  /** Makes a capture the published microphone; the previous one stops once the new one is on the sender. */
  async install(next: CapturedMicrophone): Promise<void> {
    const previous = this.track;
    const previousGraph = this.graph;
    const { track } = next;
    this.track = track;
    this.graph = next.graph;
    this.applyGate();
    // The device may stop delivering: the graph's output never ends, so the captured track is watched too.
    const watched = next.graph?.raw ?? track;
    watched.addEventListener('ended', () => {
      if (this.track !== track) return;
      this.host.onMicError(new Error(micTexts.ended));
      this.host.sendState();
    });
    try {
      await this.host.publish(track);
    } catch (err) {
      // The running microphone comes back whole, graph included; the new capture is closed, device and all.
      this.track = previous;
      this.graph = previousGraph;
      track.stop();
      disposeGraph(next.graph);
      this.applyGate();
      throw err;
    }
    if (previous && previous !== track) previous.stop();
    if (previousGraph && previousGraph !== next.graph) disposeGraph(previousGraph);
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
    this.micGain = micGainOf(percent);
    if (this.graph) this.graph.gain.gain.value = this.micGain / 100;
    else if (this.track && this.graphNeeded()) await this.restart(this.micId, this.processing);
  }

  async setTransmitPolicy(mode: TransmitMode, threshold: number): Promise<void> {
    this.transmitMode = mode;
    this.vadThreshold = clamp(threshold, 0, 1);
    if (this.track && this.graphNeeded() && !this.graph) await this.restart(this.micId, this.processing);
    else this.applyGate();
  }

  setPttHeld(held: boolean): void {
    if (held === this.pttHeld) return;
    this.pttHeld = held;
    this.applyGate();
  }

  /** The 100 ms level step: reports the level and drives voice activation. */
  collectLevel(): void {
    const analyser = this.graph?.analyser;
    if (!analyser) return;
    analyser.getByteTimeDomainData(this.levelBytes);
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
    return this.muted || !this.track || this.track.readyState === 'ended' || this.graph?.raw.readyState === 'ended';
  }

  /** Whether a gain and level graph carries the published track. */
  get hasGraph(): boolean {
    return this.graph !== null;
  }

  stop(): void {
    this.track?.stop();
    this.track = null;
    disposeGraph(this.graph);
    this.graph = null;
  }
}
