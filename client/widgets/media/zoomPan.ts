export const MIN_SCALE = 1;
export const MAX_SCALE = 5;
export const WHEEL_RATE = 0.0022;
export const TAP_SLOP_PX = 8;
export const DOUBLE_TAP_MS = 300;
export const DOUBLE_TAP_PX = 32;
export const DOUBLE_TAP_SCALE = 2.5;

export interface Point {
  x: number;
  y: number;
}

/** Scale and offset of the picture; the offset is that of its centre from where the layout puts it. */
export interface ZoomView {
  scale: number;
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

export const RESTING: ZoomView = { scale: 1, x: 0, y: 0 };

// "+ 0" turns a negative zero into zero.
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v)) + 0;

/** Keeps the zoomed picture over its own box: at most (scale − 1) × half its layout size either way. */
export function clampOffset(view: ZoomView, layout: Size): ZoomView {
  const mx = ((view.scale - 1) * layout.width) / 2;
  const my = ((view.scale - 1) * layout.height) / 2;
  return { scale: view.scale, x: clamp(view.x, -mx, mx), y: clamp(view.y, -my, my) };
}

/**
 * Zooms to `target` (held within 1…5) so that the point `p` stays where it is on screen. `layoutCentre` is the
 * centre of the picture's box before any offset.
 */
export function zoomAround(view: ZoomView, target: number, p: Point, layoutCentre: Point, layout: Size): ZoomView {
  const f = clamp(target, MIN_SCALE, MAX_SCALE) / view.scale;
  const cx = layoutCentre.x + view.x;
  const cy = layoutCentre.y + view.y;
  const moved = { scale: view.scale * f, x: view.x + (p.x - cx) * (1 - f), y: view.y + (p.y - cy) * (1 - f) };
  return clampOffset(moved, layout);
}

export function wheelTarget(scale: number, deltaY: number): number {
  return scale * Math.exp(-WHEEL_RATE * deltaY);
}

export function panBy(view: ZoomView, dx: number, dy: number, layout: Size): ZoomView {
  if (view.scale <= 1) return view;
  return clampOffset({ scale: view.scale, x: view.x + dx, y: view.y + dy }, layout);
}

const distance = (a: Point, b: Point) => Math.hypot(a.x - b.x, a.y - b.y);

/** One pointer of two moved from `before` to `after` while `other` stayed. */
export function pinch(view: ZoomView, before: Point, after: Point, other: Point, layoutCentre: Point, layout: Size): ZoomView {
  const old = distance(before, other);
  if (old === 0) return view;
  const shifted = { scale: view.scale, x: view.x + (after.x - before.x) / 2, y: view.y + (after.y - before.y) / 2 };
  const mid = { x: (after.x + other.x) / 2, y: (after.y + other.y) / 2 };
  return zoomAround(shifted, view.scale * (distance(after, other) / old), mid, layoutCentre, layout);
}

export interface Tap extends Point {
  at: number;
}

/** A release that stayed within 8 px of its press, with no other pointer down. */
export function isTap(down: Point, up: Point, otherPointers: number): boolean {
  return otherPointers === 0 && distance(down, up) < TAP_SLOP_PX;
}

export function isDoubleTap(previous: Tap | null, tap: Tap): boolean {
  return previous !== null && tap.at - previous.at <= DOUBLE_TAP_MS && distance(previous, tap) <= DOUBLE_TAP_PX;
}

/** A double tap: back to rest when zoomed, else 2.5 × around the tap. */
export function doubleTapView(view: ZoomView, tap: Point, layoutCentre: Point, layout: Size): ZoomView {
  return view.scale > 1 ? RESTING : zoomAround(view, DOUBLE_TAP_SCALE, tap, layoutCentre, layout);
}

export function cursorFor(view: ZoomView, dragging: boolean): 'grabbing' | 'grab' | 'zoom-in' {
  if (dragging) return 'grabbing';
  return view.scale > 1 ? 'grab' : 'zoom-in';
}
