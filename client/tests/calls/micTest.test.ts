import { describe, expect, it } from 'vitest';
import { MicTest, meterPercent, thresholdMark, type MicTestPlatform } from '../../calls/settings/micTest';
import { deviceOptions } from '../../calls/settings/VoiceSection';
import { deferred, FakeAudioContext, FakeStream, FakeTrack } from './mediaFakes';

describe('the microphone test meter', () => {
  it.each([
    [0, 0],
    [0.1, 30],
    [0.25, 75],
    [0.5, 100],
  ])('fills %s RMS as %s %%', (rms, percent) => {
    expect(meterPercent(rms)).toBe(percent);
  });

  it('marks the threshold on the same ×3 scale as the transmit level', () => {
    // 40 % is an RMS of 0.1, shown at 30 % of the meter; 100 % is 0.25 RMS, at 75 %.
    expect([thresholdMark(40), thresholdMark(100)]).toEqual([30, 75]);
  });

  function platform(capture: () => Promise<MediaStream>) {
    const frames: Array<() => void> = [];
    const contexts: FakeAudioContext[] = [];
    const p: MicTestPlatform = {
      getUserMedia: capture,
      createAudioContext: () => {
        const c = new FakeAudioContext();
        contexts.push(c);
        return c as unknown as AudioContext;
      },
      frame: (cb) => frames.push(cb),
      cancelFrame: () => undefined,
    };
    return { p, frames, contexts };
  }

  it('meters through the gain, follows it, and closes the capture and the context on stop', async () => {
    const track = new FakeTrack('audio');
    const { p, frames, contexts } = platform(async () => new FakeStream([track]) as unknown as MediaStream);
    const levels: number[] = [];
    const test = new MicTest((l) => levels.push(l), p);
    await test.start('', { echoCancellation: true, noiseSuppression: true, autoGainControl: true }, 150);
    const [, gain, analyser] = contexts[0].nodes;
    expect(gain.gain.value).toBe(1.5);
    analyser.bytes = new Uint8Array(512).fill(128 + 13); // ≈ 0.1 RMS
    frames.at(-1)!();
    expect(levels.at(-1)).toBe(30);
    test.setGain(50);
    expect(gain.gain.value).toBe(0.5);
    test.stop();
    expect([track.readyState, contexts[0].state, levels.at(-1)]).toEqual(['ended', 'closed', 0]);
  });

  it('stays at 0 when the capture is refused, and drops a capture that arrives after stop', async () => {
    const refused = platform(() => Promise.reject(new Error('denied')));
    const levels: number[] = [];
    await new MicTest((l) => levels.push(l), refused.p).start('', { echoCancellation: true, noiseSuppression: true, autoGainControl: true }, 100);
    expect([levels, refused.contexts]).toEqual([[0], []]);

    const late = deferred<MediaStream>();
    const slow = platform(() => late.promise);
    const test = new MicTest(() => undefined, slow.p);
    const starting = test.start('mic-1', { echoCancellation: false, noiseSuppression: true, autoGainControl: true }, 100);
    test.stop();
    const track = new FakeTrack('audio');
    late.resolve(new FakeStream([track]) as unknown as MediaStream);
    await starting;
    expect([track.readyState, slow.contexts.length]).toEqual(['ended', 0]);
  });
});

describe('device lists', () => {
  it('names unlabelled devices by kind and the start of their id', () => {
    const list = [
      { kind: 'audioinput', deviceId: 'abcdef123', label: '' },
      { kind: 'audioinput', deviceId: 'x', label: 'USB Mic' },
      { kind: 'audiooutput', deviceId: '987654321', label: '' },
    ];
    expect(deviceOptions(list, 'audioinput', 'Микрофон')).toEqual([
      { deviceId: 'abcdef123', label: 'Микрофон abcdef' },
      { deviceId: 'x', label: 'USB Mic' },
    ]);
    expect(deviceOptions(list, 'audiooutput', 'Динамик')).toEqual([{ deviceId: '987654321', label: 'Динамик 987654' }]);
  });
});
