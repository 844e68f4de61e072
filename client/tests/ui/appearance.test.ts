import { describe, expect, it } from 'vitest';
import { memoryStore } from '../../core/platform/keyValueStore';
import { accentStyle, contrastColor, readAccent, readThemeMode } from '../../core/appearance/appearance';

describe('stored appearance', () => {
  it.each([
    [{}, '#6b4ed6', {}],
    [{ accentColor: '#7C5CFF' }, '#6b4ed6', { accentColor: '#6b4ed6' }],
    [{ accentColor: '#8b7fe0' }, '#6b4ed6', { accentColor: '#6b4ed6' }],
    [{ accentColor: '#54b3a6' }, '#54b3a6', { accentColor: '#54b3a6' }],
    [{ accentColor: 'red', accentTheme: 'teal' }, '#54b3a6', { accentColor: 'red', accentTheme: 'teal' }],
    [{ accentTheme: 'nope' }, '#6b4ed6', { accentTheme: 'nope' }],
  ])('accent from %j', (stored, accent, after) => {
    const store = memoryStore(stored as Record<string, string>);
    expect(readAccent(store)).toBe(accent);
    expect(store.dump()).toEqual(after);
  });

  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['Light', 'dark'],
    ['', 'dark'],
  ])('themeMode %j reads as %s', (stored, mode) => {
    expect(readThemeMode(memoryStore({ themeMode: stored }))).toBe(mode);
  });
});

describe('accent style values', () => {
  it('contrast follows the luminance threshold', () => {
    expect(contrastColor('#e0a866')).toBe('#141827');
    expect(contrastColor('#6b4ed6')).toBe('#fff');
  });

  it('shades clamp to 0..255 and alphas use the channels', () => {
    const s = accentStyle('#fa0a80');
    expect(s['--brand-grad-hover']).toBe('linear-gradient(180deg, rgb(255, 24, 142) 0%, rgb(255, 16, 134) 52%, rgb(238, 0, 116) 100%)');
    expect(s['--accent-hover']).toBe('rgb(238, 0, 116)');
    expect(s['--accent-soft']).toBe('rgba(250, 10, 128, 0.12)');
    expect(s['--accent']).toBe('#fa0a80');
  });
});
