/** The settings' microphone test: a capture of its own through the chosen gain, metered once per frame. */
import { rmsOfBytes } from '../transport/levels';
import type { AudioProcessing } from '../transport/microphone';

const ANALYSER_SIZE = 512;

/** The meter's fill for a level: the RMS times three, capped, as a whole percent. */
export function meterPercent(rms: number): number {
  return Math.round(Math.min(1, rms * 3) * 100);
}

/** Where the threshold mark stands on the meter: the transmit threshold on the meter's ×3 scale. */
export function thresholdMark(vadThreshold: number): number {
  return Math.min(100, vadThreshold * 0.75);
}

export interface MicTestPlatform {
  getUserMedia(c: MediaStreamConstraints): Promise<MediaStream>;
  createAudioContext(): AudioContext;
  frame(cb: () => void): number;
  cancelFrame(id: number): void;
}

export const browserMicTestPlatform: MicTestPlatform = {
  getUserMedia: (c) => navigator.mediaDevices.getUserMedia(c),
  createAudioContext: () => new AudioContext(),
  frame: (cb) => requestAnimationFrame(cb),
  cancelFrame: (id) => cancelAnimationFrame(id),
};

export class MicTest {
  private stream: MediaStream | null = null;
  private ctx: AudioContext | null = null;
  private gain: GainNode | null = null;
  private frameId: number | null = null;
  private turn = 0;
  private readonly bytes = new Uint8Array(ANALYSER_SIZE);

  constructor(
    private readonly onLevel: (percent: number) => void,
    private readonly platform: MicTestPlatform = browserMicTestPlatform,
  ) {}

  /** Starts (or restarts) the test; a refused capture leaves the meter at 0 without a message. */
  async start(micId: string, processing: AudioProcessing, gainPercent: number): Promise<void> {
    this.stop();
    const turn = ++this.turn;
    const audio: MediaTrackConstraints = { ...processing };
    if (micId) audio.deviceId = { exact: micId };
    let stream: MediaStream;
    try {
      stream = await this.platform.getUserMedia({ audio, video: false });
    } catch {
      return;
    }
    if (turn !== this.turn) {
      for (const t of stream.getTracks()) t.stop();
      return;
    }
    this.stream = stream;
    const ctx = this.platform.createAudioContext();
    this.ctx = ctx;
    const source = ctx.createMediaStreamSource(stream);
    this.gain = ctx.createGain();
    this.gain.gain.value = gainPercent / 100;
    const analyser = ctx.createAnalyser();
    analyser.fftSize = ANALYSER_SIZE;
    source.connect(this.gain);
    this.gain.connect(analyser);
    if (ctx.state === 'suspended') ctx.resume().catch(() => undefined);
    const tick = () => {
      if (turn !== this.turn) return;
      analyser.getByteTimeDomainData(this.bytes);
      this.onLevel(meterPercent(rmsOfBytes(this.bytes)));
      this.frameId = this.platform.frame(tick);
    };
    tick();
  }

  setGain(percent: number): void {
    if (this.gain) this.gain.gain.value = percent / 100;
  }

  stop(): void {
    this.turn++;
    if (this.frameId !== null) this.platform.cancelFrame(this.frameId);
    this.frameId = null;
    for (const t of this.stream?.getTracks() ?? []) t.stop();
    this.stream = null;
    this.ctx?.close().catch(() => undefined);
    this.ctx = null;
    this.gain = null;
    this.onLevel(0);
  }
}
