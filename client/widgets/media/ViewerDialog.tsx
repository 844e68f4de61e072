import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { Portal } from '../../ui/Portal';
import './viewers.css';

export interface ViewerDialogProps {
  title: string;
  onClose: () => void;
  /** Whether a press on the backdrop may close the dialog now (the avatar viewer refuses while a pointer is on the picture). */
  backdropCloses?: () => boolean;
  children: ComponentChildren;
}

/**
 * A full-screen dialog over everything. While it is open, Esc closes it and reaches nothing behind it;
 * a press on the backdrop closes it, a press on the content does not.
 */
export function ViewerDialog({ title, onClose, backdropCloses, children }: ViewerDialogProps) {
  const box = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      e.stopImmediatePropagation();
      if (e.key === 'Escape') {
        e.preventDefault();
        closeRef.current();
      }
    };
    // Capture on the window runs before any listener of the page behind.
    window.addEventListener('keydown', onKey, true);
    box.current?.focus();
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  return (
    <Portal into={document.body}>
      <div
        class="viewer"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
        ref={box}
        onPointerDown={(e) => {
          if (e.target === e.currentTarget && (backdropCloses?.() ?? true)) closeRef.current();
        }}
      >
        <button type="button" class="viewer__close" aria-label="Закрыть" title="Закрыть" onClick={() => closeRef.current()}>
          ×
        </button>
        {children}
      </div>
    </Portal>
  );
}
