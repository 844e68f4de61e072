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

/**
 * The size to decode a large JPEG at for a bubble whose longest side is `side` device pixels, or null when the
 * original should be shown as it is: not a JPEG, unreadable, too small to gain, or turned by its EXIF
 * orientation (a scaled decode's frame loses the turn).
 */
export function bubbleDecodeSize(head: Uint8Array, side: number): { desiredWidth: number; desiredHeight: number } | null {
  const header = readJpegHeader(head);
  const target = Math.ceil(side);
  // The decoder scales by halves: a picture under twice the bubble gains nothing.
  if (!header || header.orientation !== 1 || Math.max(header.width, header.height) < 2 * target) return null;
  // The engine decodes a JPEG at n/8 of its size, taking the largest n whose picture is no larger than the one
  // asked for: asking for the smallest eighth that still fills the bubble (and a pixel more against rounding)
  // gets exactly that eighth.
  const eighths = Math.ceil((8 * target) / Math.max(header.width, header.height));
  return {
    desiredWidth: Math.ceil((header.width * eighths) / 8) + 1,
    desiredHeight: Math.ceil((header.height * eighths) / 8) + 1,
  };
}

/**
 * A large JPEG (its plain bytes) decoded at the eighth of its size that fills the bubble, for drawing into the
 * bubble's canvas; null when the bubble shows the original instead, the decode failed included. The scaled
 * decode is several times quicker than a whole one, and its pixels are drawn as they are: no encoded copy is
 * made and decoded again. The decoder reads a copy: `plain` stays whole for the original's object.
 */
export async function bubblePicture(
  plain: ArrayBuffer,
  type: string,
  side = BUBBLE_SIDE * Math.max(1, globalThis.devicePixelRatio ?? 1),
): Promise<ImageBitmap | null> {
  const Decoder = (globalThis as { ImageDecoder?: typeof ImageDecoder }).ImageDecoder;
  if (!Decoder || type !== 'image/jpeg') return null;
  const size = bubbleDecodeSize(new Uint8Array(plain, 0, Math.min(plain.byteLength, 65536)), side);
  if (!size) return null;
  try {
    // An engine without a JPEG decoder of this kind refuses here or in `decode`; either way the original is shown.
    const decoder = new Decoder({ data: plain, type: 'image/jpeg', ...size });
    try {
      const { image } = await decoder.decode();
      try {
        if (!image.displayWidth || !image.displayHeight) return null;
        return await createImageBitmap(image);
      } finally {
        image.close();
      }
    } finally {
      decoder.close();
    }
  } catch {
    return null;
  }
}
