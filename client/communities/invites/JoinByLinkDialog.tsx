import { useEffect, useRef, useState } from 'preact/hooks';
import { useShell } from '../../core/appContext';
import { Modal } from '../../ui/Modal';
import { codeFromInviteText, joinPath } from './inviteRules';
import './invites.css';

/** "Присоединиться по ссылке": takes a whole invite link or its bare code and hands it to the join route. */
export function JoinByLinkDialog({ onClose }: { onClose: () => void }) {
  const { router } = useShell();
  const [text, setText] = useState('');
  const field = useRef<HTMLInputElement>(null);
  // After the dialog has taken focus for itself (its effect runs before this one).
  useEffect(() => field.current?.focus(), []);
  const submit = () => {
    const code = codeFromInviteText(text);
    if (!code) return;
    onClose();
    router.navigate(joinPath(code));
  };
  return (
    <Modal title="Присоединиться по ссылке" onClose={onClose} width={440}>
      <form
        class="communities-form"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <label class="field">
          <span class="field__label">Ссылка-приглашение</span>
          <input ref={field} placeholder="https://…" value={text} onInput={(e) => setText(e.currentTarget.value)} />
        </label>
        <p class="settings-hint">Вставьте ссылку-приглашение целиком или только её код.</p>
        <div class="communities-form__foot">
          <span class="settings-hint">Ссылка от друга или из сообщества</span>
          <button type="submit" class="btn btn--primary" disabled={text.trim() === ''}>
            Присоединиться
          </button>
        </div>
      </form>
    </Modal>
  );
}
