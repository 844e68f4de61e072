import { Fragment } from 'preact';
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { useOutsideClose } from './useOutsideClose';
import { Icon, type IconName } from './icons/Icon';

export interface ActionItem {
  /** Tells items apart; the label when left out. */
  key?: string;
  label: string;
  icon?: IconName;
  danger?: boolean;
  /** A line goes before this item. */
  separated?: boolean;
  /** Runs after the menu has closed; a promise it returns is not awaited. */
  run: () => unknown;
}

export interface ActionsMenuProps {
  /** The "⋯" button's accessible name and tooltip. */
  label: string;
  /** `false` stands for an item this user does not get. */
  items: Array<ActionItem | false>;
  /** The anchor's class: it positions the list below the button. */
  class: string;
  /** Classes added to the list's `popover`. */
  listClass?: string;
  /** The list's own accessible name, where it has one. */
  menuLabel?: string;
  iconSize?: number;
}

/** The "⋯" button with its drop-down of actions: a press outside or Esc closes it, choosing an item closes it first. */
export function ActionsMenu({ label, items, class: anchorClass, listClass, menuLabel, iconSize = 18 }: ActionsMenuProps) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useOutsideClose(box, open, close);
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      setOpen(false);
      // Focus goes back to the button, so the keyboard user is where the menu was opened.
      trigger.current?.focus();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [open]);

  return (
    <div class={anchorClass} ref={box}>
      <button
        ref={trigger}
        type="button"
        class="icon-button"
        aria-label={label}
        title={label}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <Icon name="more" size={iconSize} />
      </button>
      {open && (
        <div class={listClass ? `popover ${listClass}` : 'popover'} role="menu" aria-label={menuLabel}>
          {items.filter((item): item is ActionItem => item !== false).map((item) => (
            <Fragment key={item.key ?? item.label}>
              {item.separated && <div class="popover__sep" role="separator" />}
              <button
                type="button"
                role="menuitem"
                class={item.danger ? 'menu-item menu-item--danger' : 'menu-item'}
                onClick={() => {
                  setOpen(false);
                  void item.run();
                }}
              >
                {item.icon && <Icon name={item.icon} size={16} />}
                {item.label}
              </button>
            </Fragment>
          ))}
        </div>
      )}
    </div>
  );
}
