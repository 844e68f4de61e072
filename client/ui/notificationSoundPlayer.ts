import soundUrl from './sounds/notification.mp3';

// The notification sound: a short recording played through one media element, at half volume.
export const SOUND_GAP_MS = 1500;
const VOLUME = 0.5;

/** The part of a media element the player uses. */
export interface SoundElement {
  volume: number;
  muted: boolean;
  currentTime: number;
  play(): Promise<void>;
  pause(): void;
}

export interface SoundPlayerDeps {
  /** Makes the element on first use; null where the platform plays no media. */
  makeElement: () => SoundElement | null;
  now: () => number;
}

const browserDeps: SoundPlayerDeps = {
  makeElement: () => {
    if (typeof Audio !== 'function') return null;
    const audio = new Audio(soundUrl);
    audio.preload = 'auto';
    return audio;
  },
  now: () => Date.now(),
};

export interface SoundPlayer {
  play: () => void;
  /** Plays the element muted inside a user gesture, so that engines which allow media per element let it sound later. */
  prime: () => void;
}

/**
 * Starts the sound at most once per SOUND_GAP_MS: a request sooner after the last start is dropped. A start
 * rewinds and plays; one the platform refuses (at once or through the play promise) does not count.
 */
export function createSoundPlayer(deps: SoundPlayerDeps = browserDeps): SoundPlayer {
  let element: SoundElement | null = null;
  let lastStart = -Infinity;
  // Counts real starts, so a priming play that settles late never stops one.
  let starts = 0;
  const get = () => (element ??= deps.makeElement());

  const play = () => {
    const now = deps.now();
    if (now - lastStart < SOUND_GAP_MS) return;
    const audio = get();
    if (!audio) return;
    const previous = lastStart;
    lastStart = now;
    starts += 1;
    const refused = () => {
      if (lastStart === now) lastStart = previous;
    };
    try {
      audio.muted = false;
      audio.volume = VOLUME;
      audio.currentTime = 0;
      void audio.play().catch(refused);
    } catch {
      refused();
    }
  };

  const prime = () => {
    const audio = get();
    if (!audio || starts > 0) return;
    const before = starts;
    const done = () => {
      if (starts !== before) return;
      audio.pause();
      audio.currentTime = 0;
      audio.muted = false;
    };
    try {
      audio.muted = true;
      void audio.play().then(done, done);
    } catch {
      audio.muted = false;
    }
  };

  return { play, prime };
}

/** Primes every player at the first pointer press, touch or key press of the page (once). */
export function primeOnFirstGesture(players: ReadonlyArray<Pick<SoundPlayer, 'prime'>>, target: Pick<Window, 'addEventListener' | 'removeEventListener'>): void {
  const kinds = ['pointerdown', 'touchstart', 'keydown'] as const;
  const once = () => {
    for (const kind of kinds) target.removeEventListener(kind, once, true);
    for (const player of players) player.prime();
  };
  for (const kind of kinds) target.addEventListener(kind, once, true);
}
