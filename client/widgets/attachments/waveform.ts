export const BAR_COUNT = 40;

/** 32-bit string hash over UTF-16 units: h = h × 31 + code, wrapping. */
export function stringHash(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return h;
}

/** Bars drawn before the audio is analysed: a sequence seeded by the source URL, the same on every device. */
export function placeholderBars(source: string, count = BAR_COUNT): number[] {
  let seed = Math.abs(stringHash(source)) || 1;
  const bars: number[] = [];
  for (let i = 0; i < count; i++) {
    // The product leaves the exact integer range of a double; the low 31 bits are taken of the rounded value.
    const next = seed * 1103515245 + 12345;
    seed = Number(BigInt(next) & 0x7fffffffn);
    bars.push(0.28 + ((seed % 1000) / 1000) * 0.72);
  }
  return bars;
}

/** Mean loudness of 40 equal buckets of the first channel, relative to the loudest, never below 0.12. */
export function barsFromSamples(samples: Float32Array, count = BAR_COUNT): number[] {
  const bucket = Math.max(1, Math.floor(samples.length / count));
  const means: number[] = [];
  for (let b = 0; b < count; b++) {
    let sum = 0;
    let n = 0;
    for (let i = b * bucket; i < (b + 1) * bucket && i < samples.length; i++) {
      sum += Math.abs(samples[i]!);
      n++;
    }
    means.push(n > 0 ? sum / n : 0);
  }
  const top = Math.max(...means) || 1;
  return means.map((m) => Math.max(0.12, m / top));
}

export function isBarPlayed(index: number, playedFraction: number, count = BAR_COUNT): boolean {
  return (index + 0.5) / count <= playedFraction;
}

/** Minutes and two-digit seconds: "0:07", "12:30". */
export function clockText(seconds: number): string {
  const s = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
