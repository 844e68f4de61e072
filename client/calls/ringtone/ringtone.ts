import type { SoundElement } from '../../ui/notificationSoundPlayer';
import { renderRingtone, RINGTONE_RATE, wavBytes } from './ringtoneSynth';

const VOLUME = 0.6;

export interface RingtoneElement extends SoundElement {
  loop: boolean;
}

export interface Ringtone {
  /** Starts the ringtone from its beginning, looping; a start already running begins again. */
  start(): void;
  /** Pauses and rewinds it. */
  stop(): void;
  /** Plays it muted inside a user gesture, so that the platform lets it sound later. */
  prime(): void;
}

/** The one element the ringtone plays through, made on first use and kept. */
export function createRingtone(makeElement: () => RingtoneElement | null): Ringtone {
  let element: RingtoneElement | null = null;
  let ringing = false;
  const get = () => (element ??= makeElement());

  return {
    start() {
      const audio = get();
      if (!audio) return;
      ringing = true;
      try {
        audio.loop = true;
        audio.muted = false;
        audio.volume = VOLUME;
        audio.currentTime = 0;
        void audio.play().catch(() => undefined);
      } catch {
        /* a refused ringtone is not an error for the user */
      }
    },
    stop() {
      ringing = false;
      if (!element) return;
      element.pause();
      element.currentTime = 0;
    },
    prime() {
      const audio = get();
      if (!audio || ringing) return;
      const wasMuted = audio.muted;
      const restore = () => {
        // A call that started ringing meanwhile keeps playing, and audibly.
        if (ringing) return;
        audio.pause();
        audio.currentTime = 0;
        audio.muted = wasMuted;
      };
      try {
        audio.muted = true;
        void audio.play().then(restore, () => {
          if (!ringing) audio.muted = wasMuted;
        });
      } catch {
        audio.muted = wasMuted;
      }
    },
  };
}

/** The page's ringtone: an audio element in the page (hidden) playing the rendered loop. */
export const ringtone: Ringtone = createRingtone(() => {
  if (typeof Audio !== 'function' || typeof URL.createObjectURL !== 'function') return null;
  const wav = wavBytes(renderRingtone(), RINGTONE_RATE);
  const audio = new Audio(URL.createObjectURL(new Blob([wav], { type: 'audio/wav' })));
  audio.preload = 'auto';
  audio.dataset.testid = 'ringtone';
  audio.setAttribute('aria-hidden', 'true');
  document.body.append(audio);
  return audio;
});
