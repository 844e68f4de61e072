import { barsFromSamples } from './waveform';

export interface AudioAnalysis {
  duration: number;
  bars: number[];
}

let context: BaseAudioContext | null = null;
const analyses = new Map<string, Promise<AudioAnalysis>>();

/** One decoder for the whole application: browsers limit how many audio contexts a page may hold. */
function decoder(): BaseAudioContext {
  if (!context) {
    const Offline = globalThis.OfflineAudioContext;
    context = new Offline(1, 1, 44100);
  }
  return context;
}

/** Fetches and decodes a source once; later calls for the same source share the answer. */
export function analyseAudio(source: string, fetchBytes: (url: string) => Promise<ArrayBuffer>): Promise<AudioAnalysis> {
  let found = analyses.get(source);
  if (!found) {
    found = (async () => {
      const buffer = await decoder().decodeAudioData(await fetchBytes(source));
      return { duration: buffer.duration, bars: barsFromSamples(buffer.getChannelData(0)) };
    })();
    // A failure is not remembered: the next player of this source may try again.
    found.catch(() => analyses.delete(source));
    analyses.set(source, found);
  }
  return found;
}

/** Forgets an analysis, e.g. of a local object that has been released. */
export function forgetAudio(source: string): void {
  analyses.delete(source);
}
