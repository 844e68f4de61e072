import type { KeyValueStore } from '../platform/keyValueStore';

export type ThemeMode = 'light' | 'dark';

export interface PaletteEntry {
  id: string;
  name: string;
  color: string;
}

export const ACCENT_PALETTE: readonly PaletteEntry[] = [
  { id: 'violet', name: 'Фиолетовый', color: '#6b4ed6' },
  { id: 'indigo', name: 'Индиго', color: '#7a86dd' },
  { id: 'blue', name: 'Голубой', color: '#5fa0d8' },
  { id: 'teal', name: 'Бирюзовый', color: '#54b3a6' },
  { id: 'green', name: 'Зелёный', color: '#67ba85' },
  { id: 'amber', name: 'Оранжевый', color: '#e0a866' },
  { id: 'pink', name: 'Розовый', color: '#dd87b0' },
  { id: 'red', name: 'Красный', color: '#df8088' },
];

export const DEFAULT_ACCENT = ACCENT_PALETTE[0].color;
const OUTDATED_DEFAULTS = ['#7c5cff', '#8b7fe0'];
const HEX_COLOR = /^#[0-9a-f]{6}$/i;

export function isHexColor(value: unknown): value is string {
  return typeof value === 'string' && HEX_COLOR.test(value);
}

export function readThemeMode(store: KeyValueStore): ThemeMode {
  return store.get('themeMode') === 'light' ? 'light' : 'dark';
}

/** The stored accent; an outdated default is replaced by the current default, which is stored. */
export function readAccent(store: KeyValueStore): string {
  const stored = store.get('accentColor');
  if (isHexColor(stored)) {
    if (OUTDATED_DEFAULTS.includes(stored.toLowerCase())) {
      store.set('accentColor', DEFAULT_ACCENT);
      return DEFAULT_ACCENT;
    }
    return stored;
  }
  const legacy = store.get('accentTheme');
  const entry = ACCENT_PALETTE.find((p) => p.id === legacy);
  return entry ? entry.color : DEFAULT_ACCENT;
}

type Rgb = [number, number, number];

function channels(hex: string): Rgb {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

const clamp = (v: number) => Math.max(0, Math.min(255, v));
const shade = (c: Rgb, d: number) => `rgb(${clamp(c[0] + d)}, ${clamp(c[1] + d)}, ${clamp(c[2] + d)})`;
const rgba = (c: Rgb, a: number) => `rgba(${c[0]}, ${c[1]}, ${c[2]}, ${a})`;

/** Relative luminance as contrast ratios count it. */
function luminance(c: Rgb): number {
  const lin = (v: number) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
}

export function contrastRatio(a: Rgb, b: Rgb): number {
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p) as [number, number];
  return (x + 0.05) / (y + 0.05);
}

const mixed = (a: Rgb, b: Rgb, share: number): Rgb => [0, 1, 2].map((i) => Math.round(a[i]! * (1 - share) + b[i]! * share)) as Rgb;
const hexOf = (c: Rgb) => `#${c.map((v) => v.toString(16).padStart(2, '0')).join('')}`;

/** Surfaces accent-coloured text sits on in each theme: pages, cards, hovers and the accent's own tints. */
const THEME_SURFACES = {
  dark: { towards: [255, 255, 255] as Rgb, surfaces: ['#1e1f24', '#26272e', '#2b2d34', '#33353d'] },
  light: { towards: [20, 22, 32] as Rgb, surfaces: ['#ffffff', '#f4f5f8', '#eceef3', '#f0f1f5'] },
};

/**
 * The accent as text in a theme: the accent itself when it reads well enough (4.5:1) on every surface, else moved
 * towards white (dark theme) or ink (light theme) just as far as needed. Any palette or custom colour stays legible.
 */
export function readableAccent(hex: string, theme: keyof typeof THEME_SURFACES): string {
  const accent = channels(hex);
  const { towards, surfaces } = THEME_SURFACES[theme];
  const backgrounds = surfaces.flatMap((s) => [channels(s), mixed(channels(s), accent, 0.3)]);
  for (let step = 0; step <= 20; step++) {
    const candidate = mixed(accent, towards, step / 20);
    if (backgrounds.every((bg) => contrastRatio(candidate, bg) >= 4.5)) return hexOf(candidate);
  }
  return hexOf(towards);
}

export function contrastColor(hex: string): string {
  const [r, g, b] = channels(hex);
  return (299 * r + 587 * g + 114 * b) / 1000 > 168 ? '#141827' : '#fff';
}

/** The style values derived from an accent colour. */
export function accentStyle(hex: string): Record<string, string> {
  const c = channels(hex);
  return {
    '--accent': hex,
    '--accent-hover': shade(c, -12),
    '--accent-soft': rgba(c, 0.12),
    '--brand-ring': rgba(c, 0.34),
    '--brand-glow': rgba(c, 0.18),
    '--brand-bg-glow': rgba(c, 0.14),
    '--brand-bg-tint': rgba(c, 0.09),
    '--brand-bg-tint-soft': rgba(c, 0.055),
    '--brand-bg-glow-light': rgba(c, 0.08),
    '--brand-bg-tint-light': rgba(c, 0.045),
    '--brand-grad': `linear-gradient(180deg, ${shade(c, 8)} 0%, ${hex} 52%, ${shade(c, -18)} 100%)`,
    '--brand-grad-hover': `linear-gradient(180deg, ${shade(c, 14)} 0%, ${shade(c, 6)} 52%, ${shade(c, -12)} 100%)`,
    '--brand-control-border': rgba(c, 0.48),
    '--brand-control-shadow': `0 7px 18px ${rgba(c, 0.22)}, inset 0 1px 0 rgba(255, 255, 255, 0.2), inset 0 -1px 0 rgba(0, 0, 0, 0.16)`,
    '--brand-control-shadow-hover': `0 9px 22px ${rgba(c, 0.28)}, inset 0 1px 0 rgba(255, 255, 255, 0.24), inset 0 -1px 0 rgba(0, 0, 0, 0.14)`,
    '--brand-contrast': contrastColor(hex),
    '--accent-text-dark': readableAccent(hex, 'dark'),
    '--accent-text-light': readableAccent(hex, 'light'),
  };
}

export function setThemeMode(mode: ThemeMode, store: KeyValueStore, root: HTMLElement = document.documentElement): void {
  root.setAttribute('data-theme', mode);
  store.set('themeMode', mode);
}

/** Applies an accent to the page and stores it; anything but "#" and six hex digits is ignored. */
export function setAccent(hex: string, store: KeyValueStore, root: HTMLElement = document.documentElement): void {
  if (!isHexColor(hex)) return;
  for (const [k, v] of Object.entries(accentStyle(hex))) root.style.setProperty(k, v);
  store.set('accentColor', hex);
}

/** Runs once before the first paint: the stored mode and accent, or their defaults. */
export function applyStoredAppearance(store: KeyValueStore, root: HTMLElement = document.documentElement): void {
  root.setAttribute('data-theme', readThemeMode(store));
  const accent = readAccent(store);
  for (const [k, v] of Object.entries(accentStyle(accent))) root.style.setProperty(k, v);
}
