export const MAX_SIDE = 1600;
export const QUALITY = 0.82;
const SMALL_ENOUGH = 1024 * 1024;
const RECODED_TYPES = new Set(['image/jpeg', 'image/png', 'image/webp']);

export interface DecodedImage {
  width: number;
  height: number;
  close(): void;
}

/** The platform's image decoding and re-encoding; given so that the rules can be tried without a canvas. */
export interface ImageCodec<I extends DecodedImage = DecodedImage> {
  available(): boolean;
  decode(file: Blob): Promise<I>;
  /** Draws the image at the given size and encodes it; null when the platform yields nothing. */
  encode(image: I, width: number, height: number, type: string, quality: number): Promise<Blob | null>;
}

interface BitmapImage extends DecodedImage {
  bitmap: ImageBitmap;
}

export const browserCodec: ImageCodec<BitmapImage> = {
  available: () => typeof createImageBitmap === 'function' && typeof document !== 'undefined',
  async decode(file) {
    const bitmap = await createImageBitmap(file);
    return { bitmap, width: bitmap.width, height: bitmap.height, close: () => bitmap.close() };
  },
  encode(image, width, height, type, quality) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext('2d');
    if (!ctx) return Promise.resolve(null);
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(image.bitmap, 0, 0, width, height);
    return new Promise((done) => canvas.toBlob((b) => done(b), type, quality));
  },
};

/**
 * Scales a JPEG, PNG or WebP down to at most 1600 px on its larger side and re-encodes it, keeping whichever
 * file is smaller. Other types (GIF among them, so animations survive) and any failure give the input back.
 */
export async function prepareImage<I extends DecodedImage>(file: File, codec: ImageCodec<I>): Promise<File>;
export async function prepareImage(file: File): Promise<File>;
export async function prepareImage(file: File, codec: ImageCodec = browserCodec as ImageCodec): Promise<File> {
  if (!RECODED_TYPES.has(file.type) || !codec.available()) return file;
  let image: DecodedImage | null = null;
  try {
    image = await codec.decode(file);
    const scale = Math.min(1, MAX_SIDE / Math.max(image.width, image.height));
    if (scale === 1 && file.size <= SMALL_ENOUGH) return file;
    const width = Math.max(1, Math.round(image.width * scale));
    const height = Math.max(1, Math.round(image.height * scale));
    const out = await codec.encode(image, width, height, file.type, QUALITY);
    if (!out || out.size === 0 || out.size >= file.size) return file;
    return new File([out], file.name, { type: file.type, lastModified: file.lastModified });
  } catch {
    return file;
  } finally {
    image?.close();
  }
}
