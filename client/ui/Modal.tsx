import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

export interface ModalProps {
  title: string;
  onClose: () => void;
  width?: number;
  /** A full-window sheet left by a "Назад" button, as narrow windows show side panels. */
  back?: boolean;
  children: ComponentChildren;
}

// Open dialogs, the newest last: Esc closes only the one on top, so a question over a dialog leaves the dialog open.
const openDialogs: object[] = [];

/** A dialog over a dimmed backdrop; Esc, the "×" button and a press on the backdrop close it. */
export function Modal({ title, onClose, width, back, children }: ModalProps) {
  const panel = useRef<HTMLDivElement>(null);
  // The latest onClose is read through a ref so a caller's new function per render does not re-run the effect.
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  useEffect(() => {
    const self = {};
    openDialogs.push(self);
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && openDialogs[openDialogs.length - 1] === self) closeRef.current();
    };
    document.addEventListener('keydown', onKey);
    panel.current?.focus();
    return () => {
      document.removeEventListener('keydown', onKey);
      openDialogs.splice(openDialogs.indexOf(self), 1);
    };
  }, []);

  return (
    <div
      class="modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) closeRef.current();
      }}
    >
      <div
        class={back ? 'modal modal--sheet' : 'modal'}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
        ref={panel}
        style={width ? { width: `${width}px` } : undefined}
      >
        <header class="modal__header">
          {back && (
            <button type="button" class="modal__close" aria-label="Назад" title="Назад" onClick={onClose}>
              ‹
            </button>
          )}
          <h2 class="modal__title">{title}</h2>
          {!back && (
            <button type="button" class="modal__close" aria-label="Закрыть" title="Закрыть" onClick={onClose}>
              ×
            </button>
          )}
        </header>
        <div class="modal__body">{children}</div>
      </div>
    </div>
  );
}

export interface ConfirmDialogProps {
  title: string;
  lines: string[];
  cancelLabel: string;
  confirmLabel: string;
  danger?: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

export function ConfirmDialog({ title, lines, cancelLabel, confirmLabel, danger, onCancel, onConfirm }: ConfirmDialogProps) {
  return (
    <Modal title={title} onClose={onCancel} width={440}>
      {lines.map((line) => (
        <p class="modal__text" key={line}>
          {line}
        </p>
      ))}
      <div class="modal__actions">
        <button type="button" class="btn btn--ghost" onClick={onCancel}>
          {cancelLabel}
        </button>
        <button type="button" class={danger ? 'btn btn--danger' : 'btn btn--primary'} onClick={onConfirm}>
          {confirmLabel}
        </button>
      </div>
    </Modal>
  );
}
