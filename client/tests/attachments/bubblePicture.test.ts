import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readJpegHeader, showablePicture } from '../../widgets/attachments/bubblePicture';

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

describe('a picture made ready for a bubble', () => {
  const decoded: Array<{ desiredWidth: number; desiredHeight: number }> = [];
  let failDecode = false;
  /** The layout the fake decoder hands its frames in. */
  let frameFormat = 'BGRX';
  /** Pure red in each layout a frame's bytes can take, as the engine would lay out one pixel. */
  const RED: Record<string, number[]> = { BGRX: [0, 0, 255, 0], BGRA: [0, 0, 255, 255], RGBA: [255, 0, 0, 255], RGBX: [255, 0, 0, 0] };
  class FakeDecoder {
    constructor(init: { data: ArrayBuffer; desiredWidth: number; desiredHeight: number }) {
      decoded.push({ desiredWidth: init.desiredWidth, desiredHeight: init.desiredHeight });
    }
    async decode() {
      if (failDecode) throw new Error('corrupt picture');
      const format = frameFormat;
      const image = {
        format,
        visibleRect: { width: 338, height: 238 },
        async copyTo(to: Uint8Array, options?: { format?: string }) {
          const pixel = RED[options?.format ?? format];
          if (!pixel) throw new Error(`no copy to ${options?.format ?? format}`);
          for (let i = 0; i < to.length; i += 4) to.set(pixel, i);
        },
        close() {},
      };
      return { image };
    }
    close() {}
  }

  /** Width, height and the red, green and blue of the first pixel of a 32-bit BMP with bit-field masks. */
  async function readBitmap(blob: Blob) {
    const view = new DataView(await blob.arrayBuffer());
    const at = view.getUint32(10, true);
    const word = view.getUint32(at, true);
    const channel = (mask: number) => (word & mask) >>> Math.log2(mask & -mask);
    const masks = [54, 58, 62].map((o) => view.getUint32(o, true));
    return {
      type: blob.type,
      width: view.getInt32(18, true),
      // Negative: the first row stored is the top one.
      height: view.getInt32(22, true),
      size: [view.getUint32(2, true), blob.size],
      rgb: masks.map(channel),
    };
  }

  beforeEach(() => {
    decoded.length = 0;
    failDecode = false;
    frameFormat = 'BGRX';
    vi.stubGlobal('ImageDecoder', FakeDecoder);
  });
  afterEach(() => vi.unstubAllGlobals());

  const bytesOf = (u8: Uint8Array) => u8.buffer.slice(u8.byteOffset, u8.byteOffset + u8.byteLength) as ArrayBuffer;

  it('keeps the original and adds a copy decoded at the eighth that fills the bubble', async () => {
    const plain = bytesOf(jpeg(jfif, frame(2700, 1900)));
    const { original, shown } = await showablePicture(plain, 'image/jpeg');
    expect(original.type).toBe('image/jpeg');
    expect(new Uint8Array(await original.arrayBuffer())).toEqual(new Uint8Array(plain));
    const size = 14 + 40 + 12 + 338 * 238 * 4;
    expect(await readBitmap(shown!)).toEqual({ type: 'image/bmp', width: 338, height: -238, size: [size, size], rgb: [255, 0, 0] });
    // 320 px in a bubble: one eighth of 2700 (338) is the smallest that still covers it.
    expect(decoded).toEqual([{ desiredWidth: 339, desiredHeight: 239 }]);
  });

  it.each(['BGRA', 'RGBA', 'RGBX', 'I420'])('keeps the colours of a frame laid out as %s', async (format) => {
    frameFormat = format;
    const { shown } = await showablePicture(bytesOf(jpeg(jfif, frame(2700, 1900))), 'image/jpeg');
    expect((await readBitmap(shown!)).rgb).toEqual([255, 0, 0]);
  });

  it.each([
    ['a picture that fits the bubble nearly as it is', jpeg(jfif, frame(600, 400)), 'image/jpeg'],
    ['a picture turned by its EXIF orientation', jpeg(exif(6, false), frame(4000, 3000)), 'image/jpeg'],
    ['a PNG', jpeg(jfif, frame(2700, 1900)), 'image/png'],
  ])('shows the original for %s', async (_, bytes, type) => {
    const { original, shown } = await showablePicture(bytesOf(bytes), type);
    expect(shown).toBeNull();
    expect(original.size).toBe(bytes.length);
    expect(decoded).toEqual([]);
  });

  it('shows the original when the scaled decode fails', async () => {
    failDecode = true;
    const { original, shown } = await showablePicture(bytesOf(jpeg(jfif, frame(2700, 1900))), 'image/jpeg');
    expect(shown).toBeNull();
    expect(original.size).toBeGreaterThan(0);
  });
});
