import { signal } from '@preact/signals';
import { ConfirmDialog, Modal } from './Modal';

export interface ConfirmOptions {
  confirmLabel?: string;
  danger?: boolean;
}

interface Pending {
  question: string;
  options: ConfirmOptions;
  resolve: (yes: boolean) => void;
}

const pending = signal<Pending | null>(null);
const alertText = signal<string | null>(null);

/** Asks the user a yes/no question in a dialog; a question asked while another is open answers the older one "no". */
export function requestConfirmation(question: string, options: ConfirmOptions = {}): Promise<boolean> {
  pending.value?.resolve(false);
  return new Promise((resolve) => {
    pending.value = { question, options, resolve };
  });
}

/** Tells the user about a failure in a dialog with one button; a newer text replaces an open one. */
export function showAlert(text: string): void {
  alertText.value = text;
}

function answer(yes: boolean) {
  const p = pending.value;
  pending.value = null;
  p?.resolve(yes);
}

export function ConfirmOutlet() {
  const p = pending.value;
  const alerted = alertText.value;
  return (
    <>
      {p && (
        <ConfirmDialog
          title="Подтверждение"
          lines={[p.question]}
          cancelLabel="Отмена"
          confirmLabel={p.options.confirmLabel ?? 'Отправить'}
          danger={p.options.danger}
          onCancel={() => answer(false)}
          onConfirm={() => answer(true)}
        />
      )}
      {alerted !== null && (
        <Modal title="Ошибка" onClose={() => (alertText.value = null)} width={420}>
          <p class="modal__text" role="alert">
            {alerted}
          </p>
          <div class="modal__actions">
            <button type="button" class="btn btn--primary" onClick={() => (alertText.value = null)}>
              OK
            </button>
          </div>
        </Modal>
      )}
    </>
  );
}
