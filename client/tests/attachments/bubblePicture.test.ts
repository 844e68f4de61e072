import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bubbleDecodeSize, bubblePicture, readJpegHeader } from '../../widgets/attachments/bubblePicture';

const u16 = (n: number, little = false) => (little ? [n & 255, n >> 8] : [n >> 8, n & 255]);
const u32 = (n: number, little = false) => (little ? [...u16(n & 0xffff, true), ...u16(n >>> 16, true)] : [...u16(n >>> 16), ...u16(n & 0xffff)]);
const segment = (marker: number, body: number[]) => [0xff, marker, ...u16(body.length + 2), ...body];

/** An Exif segment whose first directory holds one entry: the orientation. */
function exif(orientation: number, little: boolean) {
  const tiff = [...(little ? [0x49, 0x49] : [0x4d, 0x4d]), ...u16(42, little), ...u32(8, little)];
  const entry = [...u16(0x0112, little), ...u16(3, little), ...u32(1, little), ...u16(orientation, little), 0, 0];
  return segment(0xe1, [0x45, 0x78, 0x69, 0x66, 0, 0, ...tiff, ...u16(1, little), ...entry, 0, 0, 0, 0]);
}
const jfif = segment(0xe0, [0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0]);
/** A baseline (0xc0) or progressive (0xc2) frame header: precision, height, width, components. */
const frame = (width: number, height: number, marker = 0xc0) => segment(marker, [8, ...u16(height), ...u16(width), 3]);
const jpeg = (...parts: number[][]) => new Uint8Array([0xff, 0xd8, ...parts.flat(), 0xff, 0xda]);

describe('the header of a JPEG: size and EXIF turn', () => {
  it.each([
    ['no metadata', jpeg(jfif, frame(2700, 1900)), { width: 2700, height: 1900, orientation: 1 }],
    ['progressive', jpeg(frame(640, 480, 0xc2)), { width: 640, height: 480, orientation: 1 }],
    ['turned, big-endian Exif', jpeg(jfif, exif(6, false), frame(4000, 3000)), { width: 4000, height: 3000, orientation: 6 }],
    ['turned, little-endian Exif', jpeg(exif(8, true), frame(3000, 4000)), { width: 3000, height: 4000, orientation: 8 }],
    ['Exif saying upright', jpeg(exif(1, true), frame(100, 50)), { width: 100, height: 50, orientation: 1 }],
    // The Huffman table marker 0xc4 sits among the frame markers' numbers but is not one.
    ['a Huffman table first', jpeg(segment(0xc4, [0, 1, 2]), frame(10, 20)), { width: 10, height: 20, orientation: 1 }],
  ])('%s', (_, bytes, header) => {
    expect(readJpegHeader(bytes)).toEqual(header);
  });

  it.each([
    ['a PNG', new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])],
    ['scan data before any frame header', jpeg(jfif)],
    ['a segment running past the bytes read', jpeg(jfif, frame(2700, 1900)).slice(0, 24)],
    ['nothing', new Uint8Array()],
  ])('%s has none', (_, bytes) => {
    expect(readJpegHeader(bytes)).toBeNull();
  });
});

describe('a large JPEG decoded for a bubble', () => {
  const decoded: Array<{ desiredWidth: number; desiredHeight: number }> = [];
  let failDecode = false;
  const closed: string[] = [];
  class FakeDecoder {
    constructor(init: { data: ArrayBuffer; desiredWidth: number; desiredHeight: number; transfer?: ArrayBuffer[] }) {
      decoded.push({ desiredWidth: init.desiredWidth, desiredHeight: init.desiredHeight });
      // The bytes stay the caller's, for the original's object.
      expect(init.transfer ?? []).toEqual([]);
    }
    async decode() {
      if (failDecode) throw new Error('corrupt picture');
      return { image: { displayWidth: 338, displayHeight: 238, close: () => closed.push('frame') } };
    }
    close() {
      closed.push('decoder');
    }
  }

  beforeEach(() => {
    decoded.length = 0;
    closed.length = 0;
    failDecode = false;
    vi.stubGlobal('ImageDecoder', FakeDecoder);
    vi.stubGlobal('createImageBitmap', async (frame: { displayWidth: number; displayHeight: number }) => ({
      width: frame.displayWidth,
      height: frame.displayHeight,
    }));
  });
  afterEach(() => vi.unstubAllGlobals());

  const bytesOf = (u8: Uint8Array) => u8.buffer.slice(u8.byteOffset, u8.byteOffset + u8.byteLength) as ArrayBuffer;

  it('decodes the eighth that fills the bubble into a bitmap and lets go of the frame and the decoder', async () => {
    const plain = bytesOf(jpeg(jfif, frame(2700, 1900)));
    expect(await bubblePicture(plain, 'image/jpeg')).toEqual({ width: 338, height: 238 });
    // 320 px in a bubble: one eighth of 2700 (338) is the smallest that still covers it.
    expect(decoded).toEqual([{ desiredWidth: 339, desiredHeight: 239 }]);
    expect(closed.sort()).toEqual(['decoder', 'frame']);
    expect(plain.byteLength).toBeGreaterThan(0);
  });

  it.each([
    // 640 device pixels (a bubble at twice the density): two eighths of 4000 × 3000.
    [jpeg(jfif, frame(4000, 3000)), 640, { desiredWidth: 1001, desiredHeight: 751 }],
    [jpeg(jfif, frame(1900, 2700)), 320, { desiredWidth: 239, desiredHeight: 339 }],
    [jpeg(jfif, frame(640, 480)), 320, { desiredWidth: 321, desiredHeight: 241 }],
  ])('asks for the eighth that fills a bubble of the side given (%#)', (bytes, side, size) => {
    expect(bubbleDecodeSize(bytes, side)).toEqual(size);
  });

  it.each([
    ['a picture that fits the bubble nearly as it is', jpeg(jfif, frame(600, 400)), 'image/jpeg'],
    ['a picture turned by its EXIF orientation', jpeg(exif(6, false), frame(4000, 3000)), 'image/jpeg'],
    ['a PNG', jpeg(jfif, frame(2700, 1900)), 'image/png'],
    ['bytes that are no JPEG', new Uint8Array(4096).fill(7), 'image/jpeg'],
  ])('leaves the original to show for %s', async (_, bytes, type) => {
    expect(await bubblePicture(bytesOf(bytes), type)).toBeNull();
    expect(decoded).toEqual([]);
  });

  it('leaves the original to show when the scaled decode fails, and lets go of the decoder', async () => {
    failDecode = true;
    expect(await bubblePicture(bytesOf(jpeg(jfif, frame(2700, 1900))), 'image/jpeg')).toBeNull();
    expect(closed).toEqual(['decoder']);
  });

  it('leaves the original to show in an engine without the decoder', async () => {
    vi.stubGlobal('ImageDecoder', undefined);
    expect(await bubblePicture(bytesOf(jpeg(jfif, frame(2700, 1900))), 'image/jpeg')).toBeNull();
  });
});
