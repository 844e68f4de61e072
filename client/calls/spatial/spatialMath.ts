/**
 * The arithmetic of the spatial room: places on the floor plan (fractions 0..1), distance bands and the gain
 * each band plays at, the place text, and the screen's scaling, zoom and pointer mapping.
 */

export interface Position {
  x: number;
  y: number;
}

export type Band = 'near' | 'mid' | 'far';

/** Within this distance a peer plays at full volume. */
export const NEAR_LIMIT = 0.05;
/** From this distance on a peer is silent. */
export const FAR_LIMIT = 0.15;

export const BANDS: Record<Band, { heading: string; range: string; short: string; opacity: number }> = {
  near: { heading: 'Близко', range: 'до 3 м', short: 'слышно громко', opacity: 1 },
  mid: { heading: 'Рядом', range: '3–8 м', short: 'тише', opacity: 0.78 },
  far: { heading: 'Далеко', range: '8+ м', short: 'тихо', opacity: 0.52 },
};
export const BAND_ORDER: readonly Band[] = ['near', 'mid', 'far'];

export const REACTION_CHOICES: readonly string[] = ['👍', '❤️', '😂', '🎉', '👏', '🔥'];

export const LANDMARKS: ReadonlyArray<Position & { label: string }> = [
  { label: 'у рабочего стола', x: 0.13, y: 0.26 },
  { label: 'в общем центре', x: 0.5, y: 0.24 },
  { label: 'у колонок', x: 0.85, y: 0.28 },
  { label: 'в библиотеке', x: 0.12, y: 0.82 },
];

/** A peer closer than this is named in the place text. */
const NAMED_NEIGHBOUR = 0.2;

export const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));
export const clamp01 = (v: number): number => clamp(v, 0, 1);

export function distance(a: Position, b: Position): number {
  return Math.hypot(a.x - b.x, a.y - b.y);
}

export function bandOf(d: number): Band {
  if (d <= NEAR_LIMIT) return 'near';
  return d < FAR_LIMIT ? 'mid' : 'far';
}

/** Full volume when near, silence when far, a straight fall in between. */
export function gainAt(d: number): number {
  if (d <= NEAR_LIMIT) return 1;
  if (d >= FAR_LIMIT) return 0;
  return 1 - (d - NEAR_LIMIT) / (FAR_LIMIT - NEAR_LIMIT);
}

/** Where one stands, in words: the nearest landmark, and the nearest peer when one is close. */
export function placeText(me: Position, peers: ReadonlyArray<Position & { name: string }>): string {
  let best = LANDMARKS[0]!;
  for (const l of LANDMARKS) if (distance(me, l) < distance(me, best)) best = l;
  let neighbour: { name: string; d: number } | null = null;
  for (const p of peers) {
    const d = distance(me, p);
    if (d < NAMED_NEIGHBOUR && (!neighbour || d < neighbour.d)) neighbour = { name: p.name, d };
  }
  return `Вы ${best.label}${neighbour ? ` · рядом ${neighbour.name}` : ''}`;
}

/** The floor's scale for its shown width, and the avatars' scale that follows it more gently. */
export function floorScale(width: number): { floor: number; avatar: number } {
  const floor = clamp(width / 760, 0.72, 1);
  return { floor, avatar: Math.max(0.62, floor ** 1.5) };
}

/** The floor's height in a window of this size. */
export function floorHeight(windowWidth: number, windowHeight: number): number {
  if (windowWidth <= 760) return clamp(windowWidth * 0.82, 340, 400);
  return Math.min(560, windowHeight * 0.58);
}

export const ZOOM_MIN = 1;
export const ZOOM_MAX = 1.8;
const ZOOM_STEP = 0.2;

/** One zoom step in or out, kept within its range and to two decimals. */
export function stepZoom(zoom: number, direction: 1 | -1): number {
  return Math.round(clamp(zoom + direction * ZOOM_STEP, ZOOM_MIN, ZOOM_MAX) * 100) / 100;
}

/** The place under the pointer, from its fraction of the floor's shown box at a zoom about the centre; kept on the plan. */
export function pointerToFloor(px: number, py: number, zoom: number): Position {
  return { x: clamp01(0.5 + (px - 0.5) / zoom), y: clamp01(0.5 + (py - 0.5) / zoom) };
}

/** The nearest `count` of the peers, nearest first (ties keep their order). */
export function nearest<T extends Position>(me: Position, peers: readonly T[], count = Infinity): T[] {
  return peers
    .map((p, i) => ({ p, i, d: distance(me, p) }))
    .sort((a, b) => a.d - b.d || a.i - b.i)
    .slice(0, count)
    .map((e) => e.p);
}
