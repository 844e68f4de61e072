import { describe, expect, it } from 'vitest';
import { createSoundPlayer, primeOnFirstGesture, type SoundElement } from '../../ui/notificationSoundPlayer';

/** A media element that records what it was asked to do; `answer` decides how each play() settles. */
function fakeElement(answer: () => Promise<void> = () => Promise.resolve()) {
  const plays: { muted: boolean; volume: number; from: number }[] = [];
  let paused = 0;
  const el: SoundElement & { plays: typeof plays; pauses: () => number } = {
    volume: 1,
    muted: false,
    currentTime: 0.7,
    play() {
      plays.push({ muted: el.muted, volume: el.volume, from: el.currentTime });
      return answer();
    },
    pause() {
      paused += 1;
    },
    plays,
    pauses: () => paused,
  };
  return el;
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('notification sound player', () => {
  it('starts at most once per 1500 ms, each start rewound and at half volume', () => {
    const el = fakeElement();
    let now = 10_000;
    const { play } = createSoundPlayer({ makeElement: () => el, now: () => now });
    for (const step of [0, 1000, 499, 1, 1499, 1]) {
      now += step;
      play();
    }
    // Starts at 10 000, 11 500 and 13 000.
    expect(el.plays).toEqual([
      { muted: false, volume: 0.5, from: 0 },
      { muted: false, volume: 0.5, from: 0 },
      { muted: false, volume: 0.5, from: 0 },
    ]);
  });

  it.each([
    ['through the play promise', () => fakeElement(() => Promise.reject(new DOMException('no gesture', 'NotAllowedError')))],
    [
      'at once',
      () => {
        const el = fakeElement();
        el.play = () => {
          el.plays.push({ muted: el.muted, volume: el.volume, from: el.currentTime });
          throw new DOMException('no source', 'NotSupportedError');
        };
        return el;
      },
    ],
  ])('a start the platform refuses %s does not count', async (_case, make) => {
    const el = make();
    let now = 0;
    const { play } = createSoundPlayer({ makeElement: () => el, now: () => now });
    play();
    await flush();
    now += 10;
    play();
    expect(el.plays).toHaveLength(2);
  });

  it('does nothing where media cannot play', () => {
    const { play, prime } = createSoundPlayer({ makeElement: () => null, now: () => 0 });
    expect(() => {
      prime();
      play();
    }).not.toThrow();
  });

  it('primes with a muted play that it stops, unless a real start came first or meanwhile', async () => {
    let settle: () => void = () => undefined;
    const el = fakeElement(() => new Promise<void>((r) => (settle = r)));
    const now = 0;
    const player = createSoundPlayer({ makeElement: () => el, now: () => now });
    player.prime();
    expect(el.plays[0]).toMatchObject({ muted: true });
    settle();
    await flush();
    expect([el.pauses(), el.muted, el.currentTime]).toEqual([1, false, 0]);

    // A sound requested while a priming play is pending is not stopped when that play settles.
    const second = fakeElement(() => new Promise<void>((r) => (settle = r)));
    const other = createSoundPlayer({ makeElement: () => second, now: () => now });
    other.prime();
    const primed = settle;
    other.play();
    primed();
    await flush();
    expect(second.pauses()).toBe(0);
    expect(second.muted).toBe(false);
    // And once a sound has played, priming again does nothing.
    other.prime();
    expect(second.plays.filter((p) => p.muted)).toHaveLength(1);
  });

  it('primes every player at the first pointer, touch or key press only', () => {
    // Listeners kept per type and capture flag, as a window keeps them.
    const listeners = new Map<string, Set<EventListener>>();
    const key = (type: string, capture: unknown) => `${type}:${capture === true}`;
    const target = {
      addEventListener: (type: string, fn: EventListener, capture?: boolean) => {
        if (!listeners.has(key(type, capture))) listeners.set(key(type, capture), new Set());
        listeners.get(key(type, capture))!.add(fn);
      },
      removeEventListener: (type: string, fn: EventListener, capture?: boolean) => listeners.get(key(type, capture))?.delete(fn),
    } as unknown as Window;
    const fire = (type: string) => [...(listeners.get(key(type, true)) ?? [])].forEach((fn) => fn(new Event(type)));
    let primes = 0;
    let rings = 0;
    primeOnFirstGesture([{ prime: () => (primes += 1) }, { prime: () => (rings += 1) }], target);
    fire('touchstart');
    fire('pointerdown');
    fire('keydown');
    expect([primes, rings]).toEqual([1, 1]);
    expect([...listeners.values()].every((set) => set.size === 0)).toBe(true);
  });
});
