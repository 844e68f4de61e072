import { useEffect, useRef } from 'preact/hooks';
import type { Reaction } from '../../core/api/records';
import { menuPosition } from './messageRules';

export const QUICK_REACTIONS = ['👍', '❤️', '😂', '😮', '😢', '🔥'];

export interface ContextMenuProps {
  x: number;
  y: number;
  reactions: Reaction[];
  canEdit: boolean;
  canDelete: boolean;
  pinned: boolean;
  onReact: (emoji: string) => void;
  onReply: () => void;
  onEdit: () => void;
  onPin: () => void;
  onDelete: () => void;
  onClose: () => void;
}

/** The message menu: quick reactions, then reply, edit, pin and delete; Esc or a press outside closes it. */
export function ContextMenu(p: ContextMenuProps) {
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(p.onClose);
  close.current = p.onClose;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close.current();
    const onDown = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) close.current();
    };
    document.addEventListener('keydown', onKey);
    document.addEventListener('mousedown', onDown);
    return () => {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('mousedown', onDown);
    };
  }, []);
  const { left, top } = menuPosition(p.x, p.y, window.innerWidth, window.innerHeight);
  const mine = new Set(p.reactions.filter((r) => r.mine).map((r) => r.emoji));
  return (
    <div class="popover message-menu" role="menu" aria-label="Действия сообщения" ref={box} style={{ left: `${left}px`, top: `${top}px` }}>
      <div class="message-menu__quick" role="group" aria-label="Быстрые реакции">
        {QUICK_REACTIONS.map((emoji) => (
          <button
            type="button"
            key={emoji}
            class={mine.has(emoji) ? 'message-menu__emoji message-menu__emoji--on' : 'message-menu__emoji'}
            aria-pressed={mine.has(emoji)}
            onClick={() => p.onReact(emoji)}
          >
            {emoji}
          </button>
        ))}
      </div>
      <button type="button" role="menuitem" class="menu-item" onClick={p.onReply}>
        Ответить
      </button>
      {p.canEdit && (
        <button type="button" role="menuitem" class="menu-item" onClick={p.onEdit}>
          Изменить
        </button>
      )}
      <button type="button" role="menuitem" class="menu-item" onClick={p.onPin}>
        {p.pinned ? 'Открепить' : 'Закрепить'}
      </button>
      {p.canDelete && (
        <button type="button" role="menuitem" class="menu-item menu-item--danger" onClick={p.onDelete}>
          Удалить
        </button>
      )}
    </div>
  );
}
