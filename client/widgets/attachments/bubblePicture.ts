/** The longest side, in CSS pixels, a picture takes in a message bubble (`.attachment__image`). */
export const BUBBLE_SIDE = 320;

export interface JpegHeader {
  width: number;
  height: number;
  /** EXIF orientation, 1 to 8; 1 when the file has none. */
  orientation: number;
}

const isFrameHeader = (m: number) => m >= 0xc0 && m <= 0xcf && m !== 0xc4 && m !== 0xc8 && m !== 0xcc;

function exifOrientation(view: DataView, start: number, end: number): number {
  const little = view.getUint16(start) === 0x4949;
  const ifd = start + view.getUint32(start + 4, little);
  if (ifd + 2 > end) return 1;
  const count = view.getUint16(ifd, little);
  for (let i = 0; i < count; i++) {
    const entry = ifd + 2 + i * 12;
    if (entry + 12 > end) break;
    if (view.getUint16(entry, little) === 0x0112) return view.getUint16(entry + 8, little);
  }
  return 1;
}

/**
 * The size and EXIF orientation of a JPEG, read from the markers before its picture data; null when the bytes
 * are not a JPEG or its frame header is not among them.
 */
export function readJpegHeader(bytes: Uint8Array): JpegHeader | null {
  if (bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let orientation = 1;
  let at = 2;
  while (at + 4 <= bytes.length && bytes[at] === 0xff) {
    const marker = bytes[at + 1]!;
    const length = view.getUint16(at + 2);
    const body = at + 4;
    const end = body + length - 2;
    if (marker === 0xda || end > bytes.length) return null;
    if (isFrameHeader(marker)) {
      if (length < 7) return null;
      return { height: view.getUint16(body + 1), width: view.getUint16(body + 3), orientation };
    }
    if (marker === 0xe1 && length >= 16 && view.getUint32(body) === 0x45786966 /* Exif */) {
      orientation = exifOrientation(view, body + 6, end);
    }
    at = end;
  }
  return null;
}

interface DecodedFrame {
  /** A VideoFrame's pixel format: 'BGRX', 'RGBA', 'I420'… */
  format: string | null;
  visibleRect: { width: number; height: number } | null;
  copyTo(destination: Uint8Array, options?: { format?: string }): Promise<unknown>;
  close(): void;
}
interface ScaledDecoder {
  decode(): Promise<{ image: DecodedFrame }>;
  close(): void;
}
type ScaledDecoderClass = new (init: { data: ArrayBuffer; type: string; desiredWidth: number; desiredHeight: number }) => ScaledDecoder;

/**
 * A smaller copy of a large JPEG (its plain bytes) for showing in a bubble, or null when the original should be shown as it is.
 * The engine decodes a JPEG at a fraction of its size far faster than whole, so the bubble never pays for the
 * full picture; the viewer still opens the original. A picture turned by its EXIF orientation is left alone,
 * as the copy would lose the turn. The decoder is handed the bytes before this first waits, so a caller can do
 * its own work on the page's thread while the picture decodes.
 */
export function bubblePicture(
  bytes: ArrayBuffer,
  type: string,
  side = BUBBLE_SIDE * Math.max(1, globalThis.devicePixelRatio ?? 1),
): Promise<Blob | null> {
  const Decoder = (globalThis as { ImageDecoder?: ScaledDecoderClass }).ImageDecoder;
  if (!Decoder || type !== 'image/jpeg') return Promise.resolve(null);
  let decoder: ScaledDecoder;
  try {
    const header = readJpegHeader(new Uint8Array(bytes, 0, Math.min(bytes.byteLength, 65536)));
    const target = Math.ceil(side);
    // The decoder scales by halves: a picture under twice the bubble gains nothing.
    if (!header || header.orientation !== 1 || Math.max(header.width, header.height) < 2 * target) return Promise.resolve(null);
    // The engine decodes a JPEG at n/8 of its size, taking the largest n whose picture is no larger than the one
    // asked for: asking for the smallest eighth that still fills the bubble (and a pixel more against rounding)
    // gets exactly that eighth.
    const eighths = Math.ceil((8 * target) / Math.max(header.width, header.height));
    const desiredWidth = Math.ceil((header.width * eighths) / 8) + 1;
    const desiredHeight = Math.ceil((header.height * eighths) / 8) + 1;
    // An engine without a JPEG decoder of this kind refuses here or in `decode`; either way the original is shown.
    decoder = new Decoder({ data: bytes, type: 'image/jpeg', desiredWidth, desiredHeight });
  } catch {
    return Promise.resolve(null);
  }
  return smallCopy(decoder).catch(() => null);
}

async function smallCopy(decoder: ScaledDecoder): Promise<Blob> {
  try {
    const { image } = await decoder.decode();
    try {
      return await bitmapFile(image);
    } finally {
      image.close();
    }
  } finally {
    decoder.close();
  }
}

const BMP_HEADER = 14 + 40 + 12;
/** Where each 32-bit pixel keeps its red, green and blue, by the frame's byte order (a BMP word is little-endian). */
const RGB_MASKS: Record<string, [number, number, number]> = {
  BGRA: [0x00ff0000, 0x0000ff00, 0x000000ff],
  BGRX: [0x00ff0000, 0x0000ff00, 0x000000ff],
  RGBA: [0x000000ff, 0x0000ff00, 0x00ff0000],
  RGBX: [0x000000ff, 0x0000ff00, 0x00ff0000],
};

/**
 * The decoded pixels as an uncompressed BMP, top row first, the fourth byte ignored: the image element reads it
 * back at once, where a canvas's JPEG encode waits for an idle moment of a busy page and must then be decoded
 * again. A frame in another layout (planar YUV) is asked for BGRA.
 */
async function bitmapFile(image: DecodedFrame): Promise<Blob> {
  const { width, height } = image.visibleRect ?? { width: 0, height: 0 };
  if (!width || !height) throw new Error('empty frame');
  const native = image.format !== null && Object.hasOwn(RGB_MASKS, image.format);
  const [red, green, blue] = RGB_MASKS[native ? image.format! : 'BGRA']!;
  const file = new Uint8Array(BMP_HEADER + width * height * 4);
  const head = new DataView(file.buffer);
  head.setUint16(0, 0x424d); // "BM"
  head.setUint32(2, file.length, true);
  head.setUint32(10, BMP_HEADER, true);
  head.setUint32(14, 40, true); // BITMAPINFOHEADER
  head.setInt32(18, width, true);
  head.setInt32(22, -height, true); // negative: rows run top to bottom
  head.setUint16(26, 1, true);
  head.setUint16(28, 32, true);
  head.setUint32(30, 3, true); // BI_BITFIELDS: the three masks follow the header
  head.setUint32(34, width * height * 4, true);
  head.setUint32(54, red, true);
  head.setUint32(58, green, true);
  head.setUint32(62, blue, true);
  await image.copyTo(file.subarray(BMP_HEADER), native ? undefined : { format: 'BGRA' });
  return new Blob([file], { type: 'image/bmp' });
}

export interface ShowablePicture {
  /** The decrypted file as it is, for the viewer and for saving. */
  original: Blob;
  /** A smaller copy for the bubble, or null when the bubble shows the original. */
  shown: Blob | null;
}

/**
 * Decrypted bytes made ready to show: the small copy decodes off the page's thread while the original's local
 * object (a copy of several megabytes) is made here, so neither waits for the other.
 */
export async function showablePicture(plain: ArrayBuffer, type: string): Promise<ShowablePicture> {
  const shown = bubblePicture(plain, type);
  const original = new Blob([plain], { type });
  return { original, shown: await shown };
}
