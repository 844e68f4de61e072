import { signal } from '@preact/signals';
import { useState } from 'preact/hooks';
import { Modal } from './Modal';

type Pending =
  | { kind: 'prompt'; id: number; question: string; resolve: (text: string | null) => void }
  | { kind: 'alert'; id: number; text: string; resolve: () => void };

const pending = signal<Pending | null>(null);
let asked = 0;

function settleOlder(): void {
  const p = pending.value;
  if (p?.kind === 'prompt') p.resolve(null);
  else p?.resolve();
}

/** Asks for a line of text (empty by default); null when the user cancels. A newer question cancels an older one. */
export function requestText(question: string): Promise<string | null> {
  settleOlder();
  return new Promise((resolve) => {
    pending.value = { kind: 'prompt', id: ++asked, question, resolve };
  });
}

/** Tells the user something and waits until the message is closed. */
export function showAlert(text: string): Promise<void> {
  settleOlder();
  return new Promise((resolve) => {
    pending.value = { kind: 'alert', id: ++asked, text, resolve };
  });
}

function close(value: string | null): void {
  const p = pending.value;
  pending.value = null;
  if (p?.kind === 'prompt') p.resolve(value);
  else p?.resolve();
}

function PromptDialog({ question }: { question: string }) {
  const [text, setText] = useState('');
  return (
    <Modal title="Подтверждение" onClose={() => close(null)} width={440}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          close(text);
        }}
      >
        <label class="modal__text">
          {question}
          <input class="input" value={text} aria-label={question} onInput={(e) => setText(e.currentTarget.value)} />
        </label>
        <div class="modal__actions">
          <button type="button" class="btn btn--ghost" onClick={() => close(null)}>
            Отмена
          </button>
          <button type="submit" class="btn btn--primary">
            OK
          </button>
        </div>
      </form>
    </Modal>
  );
}

export function PromptOutlet() {
  const p = pending.value;
  if (!p) return null;
  if (p.kind === 'prompt') return <PromptDialog key={p.id} question={p.question} />;
  return (
    <Modal title="Сообщение" onClose={() => close(null)} width={400}>
      <p class="modal__text" role="alert">
        {p.text}
      </p>
      <div class="modal__actions">
        <button type="button" class="btn btn--primary" onClick={() => close(null)}>
          OK
        </button>
      </div>
    </Modal>
  );
}
