import { signal } from '@preact/signals';
import { ConfirmDialog } from './Modal';

export interface ConfirmOptions {
  /** The label of the yes button ("Отправить" unless given). */
  confirmLabel?: string;
  danger?: boolean;
}

interface Pending extends ConfirmOptions {
  question: string;
  resolve: (yes: boolean) => void;
}

const pending = signal<Pending | null>(null);

/** Asks the user a yes/no question in a dialog; a question asked while another is open answers the older one "no". */
export function requestConfirmation(question: string, options: ConfirmOptions = {}): Promise<boolean> {
  pending.value?.resolve(false);
  return new Promise((resolve) => {
    pending.value = { question, resolve, ...options };
  });
}

function answer(yes: boolean) {
  const p = pending.value;
  pending.value = null;
  p?.resolve(yes);
}

export function ConfirmOutlet() {
  const p = pending.value;
  if (!p) return null;
  return (
    <ConfirmDialog
      title="Подтверждение"
      lines={[p.question]}
      cancelLabel="Отмена"
      confirmLabel={p.confirmLabel ?? 'Отправить'}
      danger={p.danger}
      onCancel={() => answer(false)}
      onConfirm={() => answer(true)}
    />
  );
}
