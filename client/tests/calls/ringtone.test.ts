import { describe, expect, it } from 'vitest';
import { createRingtone, type RingtoneElement } from '../../calls/ringtone/ringtone';
import { renderRingtone, wavBytes } from '../../calls/ringtone/ringtoneSynth';

function fakeElement(refuse = false) {
  const log: string[] = [];
  let settle: (() => void) | null = null;
  const el: RingtoneElement & { playing: boolean } = {
    volume: 1,
    muted: false,
    currentTime: 0,
    loop: false,
    playing: false,
    play() {
      log.push(`play muted=${el.muted} at=${el.currentTime}`);
      if (refuse) return Promise.reject(new Error('NotAllowedError'));
      el.playing = true;
      return new Promise<void>((resolve) => (settle = resolve));
    },
    pause() {
      el.playing = false;
      log.push('pause');
    },
  };
  return { el, log, started: () => settle?.() };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('ringtone', () => {
  it('loops at 0.6 from the start, and stops rewound; a newer call starts it again from the beginning', () => {
    const { el } = fakeElement();
    let made = 0;
    const ring = createRingtone(() => (made++, el));
    ring.start();
    expect([el.playing, el.loop, el.volume, el.muted]).toEqual([true, true, 0.6, false]);
    el.currentTime = 5.2;
    ring.start();
    expect(el.currentTime).toBe(0);
    el.currentTime = 3;
    ring.stop();
    expect([el.playing, el.currentTime]).toEqual([false, 0]);
    expect(made).toBe(1);
  });

  it('primes muted and gives back the mute state once it plays, unless a call started ringing meanwhile', async () => {
    const a = fakeElement();
    const quiet = createRingtone(() => a.el);
    a.el.muted = true;
    quiet.prime();
    a.el.currentTime = 0.3;
    a.started();
    await flush();
    expect([a.el.playing, a.el.currentTime, a.el.muted]).toEqual([false, 0, true]);

    const b = fakeElement();
    const ringing = createRingtone(() => b.el);
    ringing.prime();
    ringing.start();
    b.started();
    await flush();
    expect([b.el.playing, b.el.muted]).toEqual([true, false]);
  });

  it('ignores a refused start and only restores the mute state of a refused priming', async () => {
    const { el } = fakeElement(true);
    const ring = createRingtone(() => el);
    ring.prime();
    await flush();
    expect(el.muted).toBe(false);
    expect(() => ring.start()).not.toThrow();
    await flush();
  });

  it('renders an audible loop as a mono 16-bit WAV file', () => {
    const samples = renderRingtone(8000);
    expect(samples.length).toBe(8000 * 4);
    const peak = samples.reduce((m, s) => Math.max(m, Math.abs(s)), 0);
    expect(peak).toBeCloseTo(0.8, 5);
    const wav = wavBytes(samples, 8000);
    const view = new DataView(wav.buffer);
    const text = (at: number) => String.fromCharCode(...wav.slice(at, at + 4));
    expect([text(0), text(8), text(12), text(36)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
    expect([view.getUint16(22, true), view.getUint32(24, true), view.getUint16(34, true)]).toEqual([1, 8000, 16]);
    expect(view.getUint32(40, true)).toBe(samples.length * 2);
    expect(wav.length).toBe(44 + samples.length * 2);
  });
});
