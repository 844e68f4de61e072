import { describe, expect, it } from 'vitest';
import { attachmentKind, isInlineMedia } from '../../widgets/attachments/kinds';
import { fileSizeText } from '../../ui/fileSize';
import { barsFromSamples, clockText, isBarPlayed, placeholderBars, stringHash } from '../../widgets/attachments/waveform';

describe('attachment kind', () => {
  it.each([
    ['image/png', 'x.bin', null, 'image'],
    ['video/mp4', null, null, 'video'],
    ['audio/webm', 'a.pdf', null, 'voice'],
    ['', 'голос.opus', null, 'voice'],
    [null, 'Снимок.JPG', null, 'image'],
    [null, null, '/uploads/abc.webm?t=tok#frag', 'video'],
    [null, 'notes', '/uploads/abc.mp3', 'file'],
    ['application/octet-stream', 'clip.MOV', null, 'video'],
    ['text/html', 'page.html', null, 'file'],
    [null, 'archive.tar.gz', null, 'file'],
    [null, 'no-extension', null, 'file'],
  ])('type %j, name %j, url %j → %s', (type, name, url, kind) => {
    expect(attachmentKind(type, name, url)).toBe(kind);
  });
});

describe('file size wording', () => {
  it.each([
    [0, '0 Б'],
    [1023, '1023 Б'],
    [1024, '1 КБ'],
    [1536, '2 КБ'],
    [1024 * 1024 - 1, '1024 КБ'],
    [1024 * 1024, '1.0 МБ'],
    [5.25 * 1024 * 1024, '5.3 МБ'],
    [1024 ** 3, '1.0 ГБ'],
    [2.5 * 1024 ** 3, '2.5 ГБ'],
  ])('%d bytes → %s', (bytes, text) => {
    expect(fileSizeText(bytes)).toBe(text);
  });
});

describe('what a decrypted file may be shown as', () => {
  it.each([
    ['image/jpeg', true],
    ['image/gif', true],
    ['audio/ogg; codecs=opus', true],
    ['video/webm', true],
    ['image/svg+xml', false],
    ['text/html', false],
    ['application/pdf', false],
    ['', false],
    [null, false],
  ])('%j → %s', (type, shown) => {
    expect(isInlineMedia(type)).toBe(shown);
  });
});

describe('voice waveform', () => {
  // Expected values computed apart from this code, with IEEE doubles in another language.
  it.each([
    ['a', 97, [0.53776, 0.52192, 0.77536]],
    ['/uploads/0123456789abcdef0123456789abcdef.ogg?t=tok', 1682446021, [0.32032, 0.7984, 0.49888]],
    ['', 0, [0.7048, 0.712, 0.85024]],
  ])('placeholder bars of %j start as computed', (url, hash, first) => {
    expect(stringHash(url)).toBe(hash);
    const bars = placeholderBars(url);
    expect(bars).toHaveLength(40);
    bars.slice(0, 3).forEach((b, i) => expect(b).toBeCloseTo(first[i]!, 9));
    for (const b of bars) expect(b).toBeGreaterThanOrEqual(0.28), expect(b).toBeLessThanOrEqual(1);
  });

  it('wraps the string hash at 32 bits and takes its absolute value as the seed', () => {
    const long = 'https://example.com/' + 'ж'.repeat(50);
    const h = stringHash(long);
    expect(Number.isInteger(h) && h >= -(2 ** 31) && h < 2 ** 31).toBe(true);
    expect(placeholderBars(long)).toEqual(placeholderBars(long));
    expect(placeholderBars(long)).not.toEqual(placeholderBars(long + 'x'));
  });

  it('bars from samples: bucket means relative to the loudest, never below 0.12', () => {
    const samples = new Float32Array(400);
    for (let i = 0; i < 400; i++) samples[i] = i < 10 ? -0.5 : i < 20 ? 0.25 : 0.001;
    const bars = barsFromSamples(samples);
    expect(bars).toHaveLength(40);
    expect(bars[0]).toBe(1);
    expect(bars[1]).toBeCloseTo(0.5, 6);
    expect(bars[2]).toBe(0.12);
    expect(barsFromSamples(new Float32Array(100))).toEqual(new Array(40).fill(0.12));
    // Fewer samples than bars: one sample a bucket, the rest empty.
    expect(barsFromSamples(Float32Array.from([0.2, 0.4])).slice(0, 3)).toEqual([0.5, 1, 0.12]);
  });

  it('marks a bar played when its middle is reached, and writes minutes with two-digit seconds', () => {
    expect([0, 1, 2].map((i) => isBarPlayed(i, 1.5 / 40))).toEqual([true, true, false]);
    expect(isBarPlayed(39, 1)).toBe(true);
    expect(isBarPlayed(0, 0)).toBe(false);
    expect([0, 7.9, 61, 3600, NaN].map(clockText)).toEqual(['0:00', '0:07', '1:01', '60:00', '0:00']);
  });
});
