// A short two-tone chime drawn with the audio graph: the notification sound until a recorded one ships.
export const CHIME_GAP_MS = 1500;
const VOLUME = 0.5;

export interface ChimeDeps {
  /** Builds the audio graph's context on first use; null where the platform has none. */
  makeContext: () => AudioContext | null;
  now: () => number;
}

const browserDeps: ChimeDeps = {
  makeContext: () => (typeof AudioContext === 'function' ? new AudioContext() : null),
  now: () => Date.now(),
};

export interface Chime {
  play: () => void;
  /** Creates and wakes the audio context inside a user gesture, so a later chime is allowed to sound. */
  prime: () => void;
}

/** A player that starts at most once per CHIME_GAP_MS; a start the platform refuses does not count. */
export function createChime(deps: ChimeDeps = browserDeps): Chime {
  let context: AudioContext | null = null;
  let lastStart = -Infinity;
  const prime = () => {
    context ??= deps.makeContext();
    if (context?.state === 'suspended') void context.resume().catch(() => undefined);
  };
  const play = () => {
    const now = deps.now();
    if (now - lastStart < CHIME_GAP_MS) return;
    context ??= deps.makeContext();
    if (!context) return;
    if (context.state === 'suspended') void context.resume().catch(() => undefined);
    if (context.state !== 'running') return;
    lastStart = now;
    const t = context.currentTime;
    const gain = context.createGain();
    gain.gain.setValueAtTime(0.0001, t);
    gain.gain.exponentialRampToValueAtTime(VOLUME, t + 0.02);
    gain.gain.exponentialRampToValueAtTime(0.0001, t + 0.6);
    gain.connect(context.destination);
    [880, 1320].forEach((hz, i) => {
      const tone = context!.createOscillator();
      tone.frequency.value = hz;
      tone.connect(gain);
      tone.start(t + i * 0.12);
      tone.stop(t + 0.6);
    });
  };
  return { play, prime };
}

/** Primes the chime at the first pointer press or key press of the page. */
export function primeOnFirstGesture(chime: Chime, target: Pick<Window, 'addEventListener' | 'removeEventListener'>): void {
  const once = () => {
    chime.prime();
    target.removeEventListener('pointerdown', once, true);
    target.removeEventListener('keydown', once, true);
  };
  target.addEventListener('pointerdown', once, true);
  target.addEventListener('keydown', once, true);
}
