import { describe, expect, it } from 'vitest';
import {
  VOICE_LIMIT_S,
  VoiceRecorder,
  bareType,
  chooseContainer,
  recordingLabel,
  voiceFileName,
  type RecorderEvents,
  type RecordingSeams,
  type RecordingState,
} from '../../conversations/voice/voiceRecording';

describe('container, file name and clock', () => {
  it.each([
    ['everything', ['audio/webm;codecs=opus', 'audio/webm', 'audio/ogg;codecs=opus', 'audio/mp4'], 'audio/webm;codecs=opus'],
    ['WebM without the codec named', ['audio/webm', 'audio/mp4'], 'audio/webm'],
    ['Ogg Opus and MP4', ['audio/ogg;codecs=opus', 'audio/mp4'], 'audio/ogg;codecs=opus'],
    ['MP4 only (Safari)', ['audio/mp4'], 'audio/mp4'],
    ['none of them: the platform picks', ['audio/wav'], ''],
  ])('chooses from %s', (_case, supported, chosen) => {
    expect(chooseContainer((t) => supported.includes(t))).toBe(chosen);
  });

  it('treats a platform that throws on the question as not supporting that type', () => {
    expect(chooseContainer((t) => (t.startsWith('audio/webm') ? (() => { throw new Error('no'); })() : t === 'audio/mp4'))).toBe('audio/mp4');
  });

  it.each([
    ['audio/webm;codecs=opus', 'Голосовое сообщение.webm', 'audio/webm'],
    ['audio/ogg; codecs=opus', 'Голосовое сообщение.ogg', 'audio/ogg'],
    ['audio/mp4', 'Голосовое сообщение.m4a', 'audio/mp4'],
    ['audio/x-unknown', 'Голосовое сообщение.webm', 'audio/x-unknown'],
  ])('%s becomes %s of type %s', (container, name, type) => {
    expect(voiceFileName(container)).toBe(name);
    expect(bareType(container)).toBe(type);
  });

  it.each([
    [0, 'Запись… 0:00'],
    [9, 'Запись… 0:09'],
    [61, 'Запись… 1:01'],
    [300, 'Запись… 5:00'],
  ])('%i s reads %s', (s, text) => expect(recordingLabel(s)).toBe(text));
});

/** A platform with a hand-driven clock; records what the recorder did with the microphone and the timer. */
function platform(opts: { deny?: boolean; supported?: string[]; platformType?: string; chunk?: number; manual?: boolean } = {}) {
  const log: string[] = [];
  let tick: (() => void) | null = null;
  let events: RecorderEvents | null = null;
  let grant: (() => void) | null = null;
  const track = { stop: () => log.push('track stopped') };
  const seams: RecordingSeams = {
    getUserMedia: (c) => {
      log.push(`asked ${JSON.stringify(c)}`);
      if (opts.deny) return Promise.reject(new DOMException('denied', 'NotAllowedError'));
      return new Promise((ok) => {
        grant = () => ok({ getTracks: () => [track as unknown as MediaStreamTrack] });
        if (!opts.manual) grant();
      });
    },
    isTypeSupported: (t) => (opts.supported ?? ['audio/webm;codecs=opus']).includes(t),
    createRecorder(_stream, type, on) {
      log.push(`recorder ${type || '(default)'}`);
      events = on;
      return {
        mimeType: type || (opts.platformType ?? ''),
        start: () => log.push('recording'),
        // As a browser does: the last data, then the stop event, both after stop() returns.
        stop: () =>
          queueMicrotask(() => {
            if (opts.chunk !== 0) on.data(new Blob([new Uint8Array(opts.chunk ?? 10)]));
            on.stop();
          }),
      };
    },
    every(ms, fn) {
      log.push(`timer ${ms}`);
      tick = fn;
      return () => {
        log.push('timer stopped');
        tick = null;
      };
    },
  };
  const states: RecordingState[] = [];
  const files: File[] = [];
  const rec = new VoiceRecorder((s) => states.push(s), seams);
  const advance = (seconds: number) => {
    for (let i = 0; i < seconds && tick; i++) tick();
  };
  const settle = () => new Promise((ok) => setTimeout(ok, 0));
  return { rec, log, states, files, advance, settle, onFile: (f: File) => files.push(f), events: () => events, grant: () => grant?.() };
}

describe('a recording', () => {
  it('asks for the microphone only, counts once a second, and on send releases the microphone and hands over one file', async () => {
    const p = platform();
    expect(await p.rec.start(p.onFile)).toBe('started');
    expect(p.log).toEqual(['asked {"audio":true,"video":false}', 'recorder audio/webm;codecs=opus', 'recording', 'timer 1000']);
    p.advance(3);
    expect(p.rec.current).toEqual({ recording: true, seconds: 3 });
    p.rec.finish();
    expect(p.rec.current.recording).toBe(false);
    expect(p.log.slice(-2)).toEqual(['timer stopped', 'track stopped']);
    await p.settle();
    expect(p.files.map((f) => [f.name, f.type, f.size])).toEqual([['Голосовое сообщение.webm', 'audio/webm', 10]]);
  });

  it('stops by itself at the limit and sends what it has', async () => {
    const p = platform();
    await p.rec.start(p.onFile);
    p.advance(VOICE_LIMIT_S - 1);
    expect(p.rec.current).toEqual({ recording: true, seconds: VOICE_LIMIT_S - 1 });
    expect(p.files).toEqual([]);
    p.advance(1);
    expect(p.rec.current.recording).toBe(false);
    expect(p.log).toContain('track stopped');
    expect(p.log).toContain('timer stopped');
    // The timer is gone: no further ticks arrive.
    p.advance(5);
    await p.settle();
    expect(p.files).toHaveLength(1);
  });

  it.each([
    ['the trash button', (r: VoiceRecorder) => r.cancel()],
    ['leaving the screen', (r: VoiceRecorder) => r.dispose()],
  ])('%s discards the recording and releases the microphone', async (_case, end) => {
    const p = platform();
    await p.rec.start(p.onFile);
    p.advance(2);
    end(p.rec);
    await p.settle();
    expect(p.log.filter((l) => l === 'track stopped' || l === 'timer stopped').sort()).toEqual(['timer stopped', 'track stopped']);
    expect(p.files).toEqual([]);
    expect(p.rec.current).toEqual({ recording: false, seconds: 0 });
  });

  it('sends nothing when no data was recorded', async () => {
    const p = platform({ chunk: 0 });
    await p.rec.start(p.onFile);
    p.rec.finish();
    await p.settle();
    expect(p.files).toEqual([]);
  });

  it('reports a refused microphone and does not start', async () => {
    const p = platform({ deny: true });
    expect(await p.rec.start(p.onFile)).toBe('denied');
    expect(p.rec.current.recording).toBe(false);
    expect(p.log).not.toContain('timer 1000');
  });

  it('lets go of a microphone granted after the screen was left', async () => {
    const p = platform({ manual: true });
    const started = p.rec.start(p.onFile);
    p.rec.dispose();
    p.grant();
    expect(await started).toBe('busy');
    expect(p.log).toContain('track stopped');
    expect(p.log).not.toContain('recording');
  });

  it('names the file by the platform default container when none of the preferred ones is supported', async () => {
    const p = platform({ supported: [], platformType: 'audio/ogg; codecs=opus' });
    await p.rec.start(p.onFile);
    expect(p.log).toContain('recorder (default)');
    p.rec.finish();
    await p.settle();
    expect(p.files.map((f) => [f.name, f.type])).toEqual([['Голосовое сообщение.ogg', 'audio/ogg']]);
  });

  it('keeps what was recorded when the platform ends the recording itself, and releases everything', async () => {
    const p = platform();
    await p.rec.start(p.onFile);
    p.events()!.data(new Blob([new Uint8Array(4)]));
    p.events()!.stop();
    expect(p.rec.current.recording).toBe(false);
    expect(p.log).toContain('track stopped');
    expect(p.files.map((f) => f.size)).toEqual([4]);
  });

  it('starts only one recording at a time', async () => {
    const p = platform();
    const [a, b] = await Promise.all([p.rec.start(p.onFile), p.rec.start(p.onFile)]);
    expect([a, b]).toEqual(['started', 'busy']);
    expect(p.log.filter((l) => l.startsWith('asked'))).toHaveLength(1);
  });
});
