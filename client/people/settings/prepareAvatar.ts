import { outputSide, visibleSquare, type Pan } from './cropGeometry';

const QUALITY = 0.92;

/**
 * Draws the visible square of a loaded picture into the output square and encodes it as WebP.
 * Resolves to null when the picture cannot be prepared (not decoded, no drawing context, no encoder).
 */
export async function prepareAvatar(image: HTMLImageElement, zoom: number, pan: Pan): Promise<File | null> {
  const width = image.naturalWidth;
  const height = image.naturalHeight;
  if (!width || !height) return null;
  const square = visibleSquare(width, height, zoom, pan);
  const side = outputSide(square.side);
  const canvas = document.createElement('canvas');
  canvas.width = side;
  canvas.height = side;
  const context = canvas.getContext('2d');
  if (!context) return null;
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.drawImage(image, square.left, square.top, square.side, square.side, 0, 0, side, side);
  const blob = await new Promise<Blob | null>((done) => {
    try {
      canvas.toBlob(done, 'image/webp', QUALITY);
    } catch {
      done(null);
    }
  });
  if (!blob) return null;
  // An engine without a WebP encoder hands back PNG; the file then says what it really is.
  if (blob.type !== 'image/webp') {
    if (blob.type !== 'image/png') return null;
    return new File([blob], 'avatar.png', { type: 'image/png' });
  }
  return new File([blob], 'avatar.webp', { type: 'image/webp' });
}
