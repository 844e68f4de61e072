import { describe, expect, it } from 'vitest';
import { readPayload } from '../../core/envelope/payload';
import { base64ToBytes, bytesToBase64 } from '../../core/keys/base64';

describe('strict base64', () => {
  it('round-trips every length and byte value', () => {
    const all = Uint8Array.from({ length: 256 }, (_, i) => i);
    for (const n of [0, 1, 2, 3, 4, 5, 256]) expect(Array.from(base64ToBytes(bytesToBase64(all.slice(0, n))))).toEqual(Array.from(all.slice(0, n)));
  });

  it.each([
    ['QUJD=', 'length'],
    ['QU J', 'invalid character'],
    ['QUJ\u00e9', 'invalid character'],
    ['QUJDΩ===', 'invalid character'],
    ['Q=JD', 'invalid character'],
    ['QUI=A===', 'invalid character'],
    ['QR==', 'non-canonical'],
    ['QUJ=', 'non-canonical'],
  ])('refuses %j', (text, why) => {
    expect(() => base64ToBytes(text)).toThrow(why);
  });
});

describe('what a sealed text carries', () => {
  it.each([
    ['plain words', 'plain words', null],
    ['{"t":"фото","fk":"k1"}', 'фото', 'k1'],
    // JSON allows white space before the object; such a payload still carries its key.
    [' \n{"t":"x","fk":"k2"}', 'x', 'k2'],
    ['{"t":"x"}', '{"t":"x"}', null],
    ['{не json', '{не json', null],
    ['[1,2]', '[1,2]', null],
    ['\u00a0{"t":"x","fk":"k3"}', '\u00a0{"t":"x","fk":"k3"}', null],
  ])('%j', (plain, text, fileKey) => {
    expect(readPayload(plain)).toEqual({ text, fileKey });
  });
});
