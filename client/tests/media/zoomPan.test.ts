import { describe, expect, it } from 'vitest';
import {
  RESTING,
  clampOffset,
  cursorFor,
  doubleTapView,
  isDoubleTap,
  isTap,
  panBy,
  pinch,
  wheelTarget,
  zoomAround,
  type Point,
  type ZoomView,
} from '../../widgets/media/zoomPan';

const layout = { width: 400, height: 300 };
const centre = { x: 500, y: 400 };

/** Where a point of the picture (given relative to its box centre, unscaled) lands on screen. */
const onScreen = (v: ZoomView, local: Point): Point => ({ x: centre.x + v.x + local.x * v.scale, y: centre.y + v.y + local.y * v.scale });
const toLocal = (v: ZoomView, p: Point): Point => ({ x: (p.x - centre.x - v.x) / v.scale, y: (p.y - centre.y - v.y) / v.scale });

describe('avatar zoom and pan', () => {
  it('zooms around the pointer: the point under it stays put while inside the limits', () => {
    const p = { x: 560, y: 430 };
    let v: ZoomView = RESTING;
    for (const target of [2, 3.3, 1.5]) {
      const before = toLocal(v, p);
      v = zoomAround(v, target, p, centre, layout);
      expect(v.scale).toBeCloseTo(target, 9);
      const after = onScreen(v, before);
      expect(after.x).toBeCloseTo(p.x, 6);
      expect(after.y).toBeCloseTo(p.y, 6);
    }
  });

  it.each([
    [9, 5],
    [0.2, 1],
  ])('holds a target of %d to %d, and a scale of 1 has no offset', (target, held) => {
    const v = zoomAround({ scale: 2, x: 30, y: -20 }, target, { x: 700, y: 100 }, centre, layout);
    expect(v.scale).toBe(held);
    if (held === 1) expect([v.x, v.y]).toEqual([0, 0]);
  });

  it('keeps the offset within (scale − 1) × half the layout size each way', () => {
    expect(clampOffset({ scale: 2, x: 999, y: -999 }, layout)).toEqual({ scale: 2, x: 200, y: -150 });
    expect(panBy({ scale: 3, x: 0, y: 0 }, 1000, 10, layout)).toEqual({ scale: 3, x: 400, y: 10 });
    // At rest a drag does not move the picture.
    expect(panBy(RESTING, 50, 50, layout)).toBe(RESTING);
  });

  it('wheel: scale × e^(−0.0022 × delta)', () => {
    expect(wheelTarget(2, -100)).toBeCloseTo(2 * Math.exp(0.22), 12);
    expect(wheelTarget(2, 100)).toBeLessThan(2);
  });

  it('pinch: spreading two pointers to twice their distance doubles the scale', () => {
    const other = { x: 400, y: 400 };
    const v = pinch(RESTING, { x: 500, y: 400 }, { x: 600, y: 400 }, other, centre, layout);
    expect(v.scale).toBeCloseTo(2, 9);
    expect(Math.abs(v.x)).toBeLessThanOrEqual(200);
    expect(pinch(RESTING, other, { x: 420, y: 400 }, other, centre, layout)).toBe(RESTING);
  });

  it.each([
    [{ x: 0, y: 0 }, { x: 7, y: 0 }, 0, true],
    [{ x: 0, y: 0 }, { x: 6, y: 6 }, 0, false],
    [{ x: 0, y: 0 }, { x: 1, y: 1 }, 1, false],
  ])('a release at %j from %j with %d other pointers is a tap: %s', (down, up, others, tap) => {
    expect(isTap(down, up, others)).toBe(tap);
  });

  it.each([
    [{ x: 10, y: 10, at: 0 }, { x: 40, y: 20, at: 300 }, true],
    [{ x: 10, y: 10, at: 0 }, { x: 10, y: 10, at: 301 }, false],
    [{ x: 10, y: 10, at: 0 }, { x: 43, y: 10, at: 100 }, false],
    [null, { x: 10, y: 10, at: 100 }, false],
  ])('double tap after %j at %j: %s', (prev, tap, expected) => {
    expect(isDoubleTap(prev, tap)).toBe(expected);
  });

  it('a double tap zooms to 2.5 around the tap, and a second one returns to rest', () => {
    const tap = { x: 520, y: 410 };
    const zoomed = doubleTapView(RESTING, tap, centre, layout);
    expect(zoomed.scale).toBe(2.5);
    expect(onScreen(zoomed, toLocal(RESTING, tap)).x).toBeCloseTo(tap.x, 6);
    expect(doubleTapView(zoomed, tap, centre, layout)).toEqual(RESTING);
  });

  it('cursor: grabbing while dragging, grab when zoomed, zoom-in otherwise', () => {
    expect([cursorFor(RESTING, true), cursorFor({ scale: 2, x: 0, y: 0 }, false), cursorFor(RESTING, false)]).toEqual([
      'grabbing',
      'grab',
      'zoom-in',
    ]);
  });
});
