import type { ComponentChildren } from 'preact';
import { useContext, useState } from 'preact/hooks';
import { Icon } from '../ui/icons/Icon';
import { Portal } from '../ui/Portal';
import { useNarrow } from '../ui/useMediaQuery';
import { CommunityFrameContext } from './communityContext';

/**
 * A tab's layout: the main column and an optional right panel. On narrow screens the panel becomes a drawer
 * opened by "Панель", which sits in the frame's slot for tab buttons when there is one.
 */
export function SectionFrame({ right, children }: { right?: ComponentChildren; children: ComponentChildren }) {
  const narrow = useNarrow();
  const frame = useContext(CommunityFrameContext);
  const [open, setOpen] = useState(false);
  if (!right || !narrow) {
    return (
      <div class={right ? 'section-frame section-frame--right' : 'section-frame'}>
        <div class="section-frame__main">{children}</div>
        {right && <aside class="section-frame__right">{right}</aside>}
      </div>
    );
  }
  const toggle = (
    <button type="button" class="btn btn--ghost btn--small" aria-label="Показать панель" title="Показать панель" onClick={() => setOpen(true)}>
      <Icon name="panel" size={16} />
      Панель
    </button>
  );
  const slot = frame?.toolSlot ?? null;
  return (
    <div class="section-frame">
      <div class="section-frame__main">
        {slot ? <Portal into={slot}>{toggle}</Portal> : toggle}
        {children}
      </div>
      {open && (
        <>
          <div class="section-frame__backdrop" data-testid="section-backdrop" onMouseDown={() => setOpen(false)} />
          <aside class="section-frame__drawer" aria-label="Панель">
            <button type="button" class="modal__close" aria-label="Закрыть" title="Закрыть" onClick={() => setOpen(false)}>
              ×
            </button>
            {right}
          </aside>
        </>
      )}
    </div>
  );
}
