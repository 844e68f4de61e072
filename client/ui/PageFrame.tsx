import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import { Icon } from './icons/Icon';
import { useMediaQuery, useNarrow } from './useMediaQuery';
import './PageFrame.css';

export interface PageFrameProps {
  sidebar?: ComponentChildren;
  right?: ComponentChildren;
  children: ComponentChildren;
}

/**
 * Up to three columns. At 1080 px and below the right column leaves the layout; from 769 px a toggle slides it
 * in over a dimmed backdrop.
 */
export function PageFrame({ sidebar, right, children }: PageFrameProps) {
  const compact = useMediaQuery('(max-width: 1080px)');
  const narrow = useNarrow();
  const [panel, setPanel] = useState(false);
  return (
    <div class={`page${sidebar ? ' page--sidebar' : ''}${right && !compact ? ' page--right' : ''}`}>
      {sidebar && <aside class="page__sidebar">{sidebar}</aside>}
      <main class="page__center">{children}</main>
      {right && !compact && <aside class="page__right">{right}</aside>}
      {right && compact && !narrow && (
        <>
          <button type="button" class="page__toggle" aria-expanded={panel} onClick={() => setPanel(!panel)}>
            <Icon name="panel" size={18} />
            {panel ? 'Скрыть панель' : 'Показать панель'}
          </button>
          {panel && <div class="page__backdrop" onMouseDown={() => setPanel(false)} />}
          <aside class={panel ? 'page__drawer page__drawer--open' : 'page__drawer'} aria-hidden={!panel}>
            {right}
          </aside>
        </>
      )}
    </div>
  );
}
