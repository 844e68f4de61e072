/** Diameter of the round avatar preview, in CSS pixels. */
export const PREVIEW_SIZE = 220;
export const ZOOM_MIN = 1;
export const ZOOM_MAX = 3;
export const ZOOM_STEP = 0.05;
export const OUTPUT_MIN = 512;
export const OUTPUT_MAX = 1024;

export interface Pan {
  /** Horizontal position of the visible square, 0 (left edge) to 100 (right edge). */
  px: number;
  /** Vertical position, 0 (top) to 100 (bottom). */
  py: number;
}

export const CENTRED: Pan = { px: 50, py: 50 };

export interface VisibleSquare {
  /** Side of the visible square in image pixels. */
  side: number;
  left: number;
  top: number;
  /** Preview pixels per image pixel. */
  scale: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Keeps a zoom inside 1–3; anything unreadable counts as 1. */
export function clampZoom(z: number): number {
  return Number.isFinite(z) ? clamp(z, ZOOM_MIN, ZOOM_MAX) : ZOOM_MIN;
}

/** The part of a W × H image that the preview circle shows at zoom z and pan (px, py). */
export function visibleSquare(width: number, height: number, zoom: number, pan: Pan): VisibleSquare {
  const side = Math.min(width, height) / clampZoom(zoom);
  return {
    side,
    left: ((width - side) * pan.px) / 100,
    top: ((height - side) * pan.py) / 100,
    scale: PREVIEW_SIZE / side,
  };
}

function dragAxis(start: number, delta: number, room: number, scale: number): number {
  // Nothing to move along an axis the picture fills exactly.
  if (room <= 0) return 50;
  return clamp(start - (delta / (room * scale)) * 100, 0, 100);
}

/**
 * The pan after the pointer moved by (dx, dy) preview pixels since the drag began with `start`: the picture
 * follows the pointer, and the visible square never leaves the image.
 */
export function dragPan(width: number, height: number, zoom: number, start: Pan, dx: number, dy: number): Pan {
  const { side, scale } = visibleSquare(width, height, zoom, start);
  return {
    px: dragAxis(start.px, dx, width - side, scale),
    py: dragAxis(start.py, dy, height - side, scale),
  };
}

/** Side of the square output image: small crops are enlarged to 512 px, large ones reduced to 1024 px. */
export function outputSide(visibleSide: number): number {
  return Math.round(clamp(visibleSide, OUTPUT_MIN, OUTPUT_MAX));
}
