import { describe, expect, it } from 'vitest';
import { createChime } from '../../ui/chime';

/** The part of an audio context the chime uses, counting the tones it starts. */
function fakeContext(initial: AudioContextState) {
  const started: number[] = [];
  const param = { value: 0, setValueAtTime() {}, exponentialRampToValueAtTime() {} };
  const node = { connect() {} };
  const ctx = {
    state: initial,
    currentTime: 0,
    destination: {},
    resume() {
      ctx.state = 'running';
      return Promise.resolve();
    },
    createGain: () => ({ ...node, gain: param }),
    createOscillator: () => ({ ...node, frequency: { value: 0 }, start: (t: number) => started.push(t), stop() {} }),
  };
  return { ctx, started };
}

describe('notification chime', () => {
  it('starts at most once per 1500 ms', () => {
    const { ctx, started } = fakeContext('running');
    let now = 10_000;
    const { play } = createChime({ makeContext: () => ctx as unknown as AudioContext, now: () => now });
    play();
    now += 1000;
    play();
    now += 499;
    play();
    now += 1;
    play();
    // Two tones per chime: two chimes sounded.
    expect(started.length).toBe(4);
  });

  it('a start the platform holds back does not count, so the next request sounds', () => {
    const { ctx, started } = fakeContext('suspended');
    let now = 0;
    const { play } = createChime({ makeContext: () => ctx as unknown as AudioContext, now: () => now });
    // resume() settles later in a real engine; here it flips the state only after the refused start.
    const resume = ctx.resume;
    ctx.resume = () => Promise.resolve().then(resume);
    play();
    expect(started.length).toBe(0);
    ctx.state = 'running';
    now += 10;
    play();
    expect(started.length).toBe(2);
  });

  it('does nothing where there is no audio', () => {
    const { play, prime } = createChime({ makeContext: () => null, now: () => 0 });
    expect(() => {
      prime();
      play();
    }).not.toThrow();
  });
});
