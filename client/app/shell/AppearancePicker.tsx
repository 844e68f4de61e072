import { useCallback, useRef, useState } from 'preact/hooks';
import { persistentStore } from '../../core/platform/keyValueStore';
import { useOutsideClose } from '../../ui/useOutsideClose';
import { ACCENT_PALETTE, readAccent, readThemeMode, setAccent, setThemeMode, type ThemeMode } from '../../core/appearance/appearance';
import { Icon } from '../../ui/icons/Icon';
import './AppearancePicker.css';

/** The palette button of the navigation: light or dark mode, and the accent colour. */
export function AppearancePicker() {
  const [open, setOpen] = useState(false);
  const [mode, setMode] = useState<ThemeMode>(() => readThemeMode(persistentStore));
  const [accent, setAccentState] = useState(() => readAccent(persistentStore));
  const box = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useOutsideClose(box, open, close);
  const custom = !ACCENT_PALETTE.some((p) => p.color.toLowerCase() === accent.toLowerCase());

  const chooseMode = (m: ThemeMode) => {
    setThemeMode(m, persistentStore);
    setMode(m);
  };
  const chooseAccent = (c: string) => {
    setAccent(c, persistentStore);
    setAccentState(c);
  };

  return (
    <div class="topbar__menu-anchor" ref={box}>
      <button
        type="button"
        class="icon-button"
        title="Цвет оформления"
        aria-label="Цвет оформления"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <Icon name="palette" />
      </button>
      {open && (
        <div class="popover appearance" role="menu" aria-label="Цвет оформления">
          <div class="popover__group-title">Режим</div>
          <div class="appearance__modes">
            <button type="button" class={mode === 'light' ? 'chip chip--on' : 'chip'} onClick={() => chooseMode('light')}>
              <Icon name="sun" size={16} /> Светлая
            </button>
            <button type="button" class={mode === 'dark' ? 'chip chip--on' : 'chip'} onClick={() => chooseMode('dark')}>
              <Icon name="moon" size={16} /> Тёмная
            </button>
          </div>
          <div class="popover__group-title">Цвет оформления</div>
          <div class="appearance__swatches">
            {ACCENT_PALETTE.map((p) => (
              <button
                type="button"
                key={p.id}
                class="swatch"
                title={p.name}
                aria-label={p.name}
                style={{ background: p.color }}
                onClick={() => {
                  chooseAccent(p.color);
                  close();
                }}
              >
                {p.color.toLowerCase() === accent.toLowerCase() && <Icon name="check" size={16} />}
              </button>
            ))}
            <label class="swatch swatch--custom" title="Свой цвет" style={custom ? { background: accent } : undefined}>
              {custom ? <Icon name="check" size={16} /> : <Icon name="plus" size={16} />}
              <input
                type="color"
                aria-label="Свой цвет"
                value={accent}
                onInput={(e) => chooseAccent(e.currentTarget.value)}
              />
            </label>
          </div>
        </div>
      )}
    </div>
  );
}
