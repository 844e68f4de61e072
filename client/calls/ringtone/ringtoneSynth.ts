/**
 * Our ringtone is made in the client, not shipped: a short bell-like phrase rendered to 16-bit PCM and wrapped
 * as a WAV file, so no recorded sound needs to be carried in the build.
 */

export const RINGTONE_RATE = 22050;

// (semitones above A4, start beat, length in beats); two rising phrases and a rest make one loop.
const PHRASE: ReadonlyArray<readonly [number, number, number]> = [
  [7, 0, 1],
  [11, 1, 1],
  [14, 2, 1],
  [19, 3, 2],
  [7, 6, 1],
  [11, 7, 1],
  [14, 8, 1],
  [16, 9, 1],
  [14, 10, 2],
];
const BEAT_S = 0.2;
const LOOP_BEATS = 20;

/** The loop's samples, in -1…1. */
export function renderRingtone(rate = RINGTONE_RATE): Float32Array {
  const total = Math.round(LOOP_BEATS * BEAT_S * rate);
  const out = new Float32Array(total);
  for (const [semis, beat, beats] of PHRASE) {
    const freq = 440 * 2 ** (semis / 12);
    const start = Math.round(beat * BEAT_S * rate);
    const length = Math.min(total - start, Math.round((beats * BEAT_S + 0.35) * rate));
    for (let i = 0; i < length; i++) {
      const t = i / rate;
      // A soft attack, then an exponential ring-out; the octave and fifth partials give it a bell's colour.
      const env = Math.min(1, t / 0.006) * Math.exp(-t * 5.5);
      const w = 2 * Math.PI * freq * t;
      out[start + i] += env * (0.6 * Math.sin(w) + 0.25 * Math.sin(2 * w) + 0.1 * Math.sin(3 * w));
    }
  }
  let peak = 0;
  for (const s of out) peak = Math.max(peak, Math.abs(s));
  const gain = peak > 0 ? 0.8 / peak : 0;
  for (let i = 0; i < out.length; i++) out[i] *= gain;
  return out;
}

/** A mono 16-bit WAV file holding the samples. */
export function wavBytes(samples: Float32Array, rate: number): Uint8Array<ArrayBuffer> {
  const data = samples.length * 2;
  const bytes = new Uint8Array(44 + data);
  const view = new DataView(bytes.buffer);
  const text = (at: number, s: string) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, 36 + data, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true); // PCM
  view.setUint16(22, 1, true); // mono
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, data, true);
  for (let i = 0; i < samples.length; i++) {
    const s = Math.max(-1, Math.min(1, samples[i]));
    view.setInt16(44 + i * 2, Math.round(s * 32767), true);
  }
  return bytes;
}
