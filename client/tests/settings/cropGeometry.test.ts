import { describe, expect, it } from 'vitest';
import { CENTRED, clampZoom, dragPan, outputSide, visibleSquare } from '../../people/settings/cropGeometry';

describe('visible square and output size', () => {
  it.each([
    // width, height, zoom, visible side, output side
    [300, 200, 1, 200, 512],
    [3000, 2000, 1, 2000, 1024],
    [3000, 2000, 3, 666.67, 667],
    [800, 800, 1, 800, 800],
    [800, 1200, 2, 400, 512],
    [1024, 1024, 1, 1024, 1024],
    [1025, 2000, 1, 1025, 1024],
  ])('%i×%i at zoom %f shows %f px and gives %i px', (w, h, z, side, out) => {
    const sq = visibleSquare(w, h, z, CENTRED);
    expect(sq.side).toBeCloseTo(side, 2);
    expect(outputSide(sq.side)).toBe(out);
  });

  it('places the square by the pan percentages and scales it to the 220 px circle', () => {
    expect(visibleSquare(300, 200, 1, CENTRED)).toEqual({ side: 200, left: 50, top: 0, scale: 1.1 });
    expect(visibleSquare(300, 200, 1, { px: 0, py: 100 })).toMatchObject({ left: 0, top: 0 });
    expect(visibleSquare(300, 200, 1, { px: 100, py: 0 })).toMatchObject({ left: 100, top: 0 });
    const zoomed = visibleSquare(3000, 2000, 2, { px: 25, py: 75 });
    expect(zoomed).toMatchObject({ side: 1000, left: 500, top: 750 });
    expect(zoomed.scale).toBeCloseTo(0.22, 10);
  });

  it.each([
    [0.5, 1],
    [3.5, 3],
    [2.25, 2.25],
    [Number.NaN, 1],
  ])('zoom %f is kept as %f', (given, kept) => {
    expect(clampZoom(given)).toBe(kept);
  });
});

describe('dragging the picture', () => {
  // 300×200 at zoom 1: side 200, scale 1.1, 100 px of room horizontally and none vertically.
  it.each([
    ['left by 55 px moves the square right', 50, -55, 0, 100],
    ['right by 55 px moves the square left', 50, 55, 0, 0],
    ['right by 11 px from 50', 50, 11, 0, 40],
    ['far past the left edge stops at 100', 80, -1000, 0, 100],
    ['far past the right edge stops at 0', 20, 1000, 0, 0],
  ])('%s', (_name, startPx, dx, dy, px) => {
    const pan = dragPan(300, 200, 1, { px: startPx, py: 50 }, dx, dy);
    expect(pan.px).toBeCloseTo(px, 10);
    // The picture fills the circle from top to bottom: the vertical position stays centred.
    expect(pan.py).toBe(50);
  });

  it('moves on both axes once zoomed, and clamps each axis on its own', () => {
    // 3000×2000 at zoom 2: side 1000, scale 0.22, room 2000 × 1000 image px.
    const pan = dragPan(3000, 2000, 2, CENTRED, -44, 22);
    expect(pan.px).toBeCloseTo(60, 10);
    expect(pan.py).toBeCloseTo(40, 10);
    expect(dragPan(3000, 2000, 2, CENTRED, 10_000, -10_000)).toEqual({ px: 0, py: 100 });
  });

  it('a square image at zoom 1 cannot be moved at all', () => {
    expect(dragPan(500, 500, 1, { px: 10, py: 90 }, 120, -80)).toEqual({ px: 50, py: 50 });
  });
});
