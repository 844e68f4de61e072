import { describe, expect, it } from 'vitest';
import { QualityMeter, rate, readStats } from '../../calls/transport/quality';
import { FeedbackGuard, playbackVolume, rmsOfBytes } from '../../calls/transport/levels';
import { assignmentFromTrackId, readAssignments, readParticipants } from '../../calls/transport/signals';
import { gateIsOpen } from '../../calls/transport/microphone';

const reading = (rttMs: number | null, received = 0, lost = 0) => ({ rttMs, totals: { received, lost } });

describe('connection quality', () => {
  it.each([
    [null, 0, 'unknown'],
    [99, 0.01, 'excellent'],
    [99, 0.02, 'good'],
    [100, 0, 'good'],
    [249, 0.049, 'good'],
    [250, 0, 'poor'],
    [50, 0.05, 'poor'],
  ] as const)('ping %s with loss %s is %s', (ping, loss, quality) => {
    expect(rate(ping, loss)).toBe(quality);
  });

  it('needs two samples for a ping, averages the last four, and measures loss between rounds', () => {
    const m = new QualityMeter();
    expect(m.add(reading(80, 100, 0))).toEqual({ ping: null, quality: 'unknown' });
    expect(m.add(reading(90, 200, 0))).toEqual({ ping: 85, quality: 'excellent' });
    m.add(reading(100, 300, 0));
    m.add(reading(110, 400, 0));
    // 80 has left the window: (90 + 100 + 110 + 300) / 4; 10 lost of 100 new packets.
    expect(m.add(reading(300, 490, 10))).toEqual({ ping: 150, quality: 'poor' });
    // A round without a round-trip time keeps the samples; counters that go back count as no change.
    expect(m.add(reading(null, 100, 0))).toEqual({ ping: 150, quality: 'good' });
  });

  it('reads the succeeded nominated pair and sums inbound packets, never counting negative loss', () => {
    const report = [
      { type: 'candidate-pair', nominated: true, state: 'succeeded', currentRoundTripTime: 0.02 },
      { type: 'candidate-pair', nominated: true, state: 'failed', currentRoundTripTime: 0.5 },
      { type: 'candidate-pair', selected: true, state: 'succeeded', currentRoundTripTime: 0.045 },
      { type: 'candidate-pair', state: 'succeeded', currentRoundTripTime: 0.9 },
      { type: 'inbound-rtp', packetsReceived: 100, packetsLost: 3 },
      { type: 'inbound-rtp', packetsReceived: 50, packetsLost: -2 },
      { type: 'outbound-rtp', packetsSent: 999 },
    ];
    expect(readStats(report)).toEqual({ rttMs: 45, totals: { received: 150, lost: 3 } });
  });
});

describe('playback volume', () => {
  it.each([
    [1.5, false, false, { muted: false, volume: 1 }],
    [0.5, false, false, { muted: false, volume: 0.5 }],
    [0, false, false, { muted: true, volume: 0 }],
    [-1, false, false, { muted: true, volume: 0 }],
    [1.5, true, false, { muted: true, volume: 0 }],
    [1, false, true, { muted: false, volume: 0.12 }],
    [Number.NaN, false, false, { muted: false, volume: 1 }],
  ])('factor %s, deafened %s, ducked %s', (factor, deafened, ducked, expected) => {
    const v = playbackVolume(factor, deafened, ducked);
    expect(v.muted).toBe(expected.muted);
    expect(v.volume).toBeCloseTo(expected.volume);
  });
});

describe('levels and the feedback guard', () => {
  it('takes analyser bytes around 128 as signed samples', () => {
    expect(rmsOfBytes(new Uint8Array([128, 128, 128]))).toBe(0);
    expect(rmsOfBytes(new Uint8Array([192, 64, 192, 64]))).toBeCloseTo(0.5);
    expect(rmsOfBytes(new Uint8Array([]))).toBe(0);
  });

  it('ducks after ten loud flat samples and releases after ten quiet ones', () => {
    const g = new FeedbackGuard();
    const changes: boolean[] = [];
    for (let i = 0; i < 9; i++) expect(g.add(0.9)).toBe(false);
    if (g.add(0.88)) changes.push(g.ducked);
    expect(changes).toEqual([true]);
    // Samples start over after a change: nine quiet ones are not enough.
    for (let i = 0; i < 9; i++) expect(g.add(0.1)).toBe(false);
    expect(g.add(0.2)).toBe(true);
    expect(g.ducked).toBe(false);
  });

  it('does not duck on loud but varying sound, nor release while anything is loud', () => {
    const g = new FeedbackGuard();
    for (let i = 0; i < 20; i++) expect(g.add(i % 2 ? 0.86 : 1)).toBe(false);
    for (let i = 0; i < 10; i++) g.add(0.95);
    expect(g.ducked).toBe(true);
    for (let i = 0; i < 15; i++) expect(g.add(i === 5 ? 0.21 : 0.05)).toBe(false);
    expect(g.add(0.05)).toBe(true);
  });

  it('samples the loudest reported level, else the energy since the last round', () => {
    const g = new FeedbackGuard();
    expect(g.sampleOf([{ audioLevel: 0.3 }, { audioLevel: 0.7 }])).toBe(0.7);
    const h = new FeedbackGuard();
    expect(h.sampleOf([{ totalAudioEnergy: 1, totalSamplesDuration: 10 }])).toBeUndefined();
    expect(h.sampleOf([{ totalAudioEnergy: 1.25, totalSamplesDuration: 11 }])).toBeCloseTo(0.5);
    expect(h.sampleOf([{ totalAudioEnergy: 1.25, totalSamplesDuration: 12 }])).toBe(0);
    expect(h.sampleOf([{ totalAudioEnergy: 101.25, totalSamplesDuration: 13 }])).toBe(1);
  });
});

describe('track assignments', () => {
  it.each([
    ['user-1:camera:ab12', { participantId: 'user-1', source: 'camera' }],
    ['a:b:microphone:x', { participantId: 'a:b', source: 'microphone' }],
    [':screen:x', { participantId: '', source: 'screen' }],
    ['user-1:camera', undefined],
    ['user-1:window:ab', undefined],
    ['plain-id', undefined],
  ])('track id %s', (trackId, expected) => {
    const a = assignmentFromTrackId('3', trackId);
    expect(a && { participantId: a.participantId, source: a.source }).toEqual(expected);
  });

  it('keeps only complete assignments with a known source', () => {
    const data = {
      tracks: [
        { mid: '3', trackId: 'p:camera:1', participantId: 'p', source: 'camera' },
        { mid: '4', trackId: 'p:screen:1', participantId: 'p' },
        { mid: '5', trackId: 'p:x:1', participantId: 'p', source: 'speaker' },
        { mid: 6, trackId: 'p:microphone:1', participantId: 'p', source: 'microphone' },
        null,
      ],
    };
    expect(readAssignments(data).map((a) => a.mid)).toEqual(['3']);
    expect(readAssignments({})).toEqual([]);
    expect(readParticipants({ participants: [{ participantId: 'p', username: 'anna', cameraOn: 'yes' }, { username: 'x' }] })).toEqual([
      { participantId: 'p', username: 'anna', displayName: '', avatarUrl: null, micMuted: false, cameraOn: false, screenOn: false },
    ]);
  });
});

describe('microphone gate', () => {
  it.each([
    ['open', false, 0, 0, true],
    ['ptt', true, 0, 0, true],
    ['ptt', false, 0, 0, false],
    ['vad', false, 100, 420, true],
    ['vad', false, 420, 420, false],
    ['vad', false, 0, 0, false],
  ] as const)('%s mode, key held %s, at %s with hangover until %s', (mode, held, now, until, open) => {
    expect(gateIsOpen(mode, held, now, until)).toBe(open);
  });
});
