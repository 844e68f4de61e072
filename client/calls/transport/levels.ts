/** Sound levels from analyser bytes, the speaking set, and the acoustic feedback guard. */

/** RMS of unsigned 8-bit time-domain samples, each taken as (b − 128) / 128. */
export function rmsOfBytes(bytes: Uint8Array): number {
  if (bytes.length === 0) return 0;
  let sum = 0;
  for (const b of bytes) {
    const v = (b - 128) / 128;
    sum += v * v;
  }
  return Math.sqrt(sum / bytes.length);
}

export const SPEAKING_LEVEL = 0.035;

export function sameSet(a: ReadonlySet<string>, b: ReadonlySet<string>): boolean {
  if (a.size !== b.size) return false;
  for (const x of a) if (!b.has(x)) return false;
  return true;
}

/** What inbound RTP audio streams report for the guard. */
export interface InboundAudio {
  audioLevel?: number;
  totalAudioEnergy?: number;
  totalSamplesDuration?: number;
}

export const GUARD_WINDOW = 10;
export const GUARD_DUCK_MIN = 0.85;
export const GUARD_DUCK_DEVIATION = 0.03;
export const GUARD_RELEASE_MAX = 0.2;
/** Playback level while ducked, as a share of the normal level. */
export const DUCKED_SHARE = 0.12;

/**
 * Ducks playback when the inbound sound stays loud and flat for five seconds, the mark of two devices in one
 * room feeding each other, and releases it once the sound has been quiet for as long.
 */
export class FeedbackGuard {
  private samples: number[] = [];
  private energy: { energy: number; duration: number } | null = null;
  ducked = false;

  /** One sample from the inbound streams; undefined when none can be taken yet. */
  sampleOf(streams: InboundAudio[]): number | undefined {
    let level: number | undefined;
    let energy = 0;
    let duration = 0;
    for (const s of streams) {
      if (typeof s.audioLevel === 'number') level = Math.max(level ?? 0, s.audioLevel);
      if (typeof s.totalAudioEnergy === 'number') energy += s.totalAudioEnergy;
      if (typeof s.totalSamplesDuration === 'number') duration += s.totalSamplesDuration;
    }
    const previous = this.energy;
    this.energy = { energy, duration };
    if (level !== undefined) return level;
    if (!previous) return undefined;
    const de = energy - previous.energy;
    const dd = duration - previous.duration;
    return de > 0 && dd > 0 ? Math.min(1, Math.sqrt(de / dd)) : 0;
  }

  /** Adds a sample; true when the ducked state changed. */
  add(sample: number): boolean {
    this.samples.push(sample);
    if (this.samples.length > GUARD_WINDOW) this.samples.shift();
    if (this.samples.length < GUARD_WINDOW) return false;
    let change = false;
    if (!this.ducked) {
      const mean = this.samples.reduce((a, b) => a + b, 0) / this.samples.length;
      const deviation = Math.sqrt(this.samples.reduce((a, b) => a + (b - mean) ** 2, 0) / this.samples.length);
      change = Math.min(...this.samples) >= GUARD_DUCK_MIN && deviation <= GUARD_DUCK_DEVIATION;
    } else {
      change = Math.max(...this.samples) <= GUARD_RELEASE_MAX;
    }
    if (change) {
      this.ducked = !this.ducked;
      this.samples = [];
    }
    return change;
  }
}

/** The playback volume of one remote participant: muted flag and element volume. */
export function playbackVolume(factor: number, deafened: boolean, ducked: boolean): { muted: boolean; volume: number } {
  // A corrupt factor (NaN would throw when set as a volume) plays at the normal level.
  const f = Number.isFinite(factor) ? factor : 1;
  const level = deafened ? 0 : Math.max(0, f) * (ducked ? DUCKED_SHARE : 1);
  return { muted: deafened || level <= 0, volume: Math.min(1, level) };
}
