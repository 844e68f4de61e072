import { useEffect, useRef, useState } from 'preact/hooks';
import { Modal } from '../../ui/Modal';

/**
 * "Новая голосовая комната" and "Переименовать голосовую комнату": one name field. `save` resolves to whether the
 * service took it; a refusal leaves the dialog as it is, so the name can be corrected and sent again.
 */
export function VoiceRoomDialog({
  initialName = '',
  onClose,
  save,
}: {
  /** Present when renaming. */
  initialName?: string;
  onClose: () => void;
  save: (name: string) => Promise<boolean>;
}) {
  const renaming = initialName !== '';
  const [name, setName] = useState(initialName);
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  // After the dialog has taken focus for itself (its effect runs before this one).
  useEffect(() => field.current?.focus(), []);
  const ready = !busy && name.trim() !== '';

  const submit = async () => {
    if (!ready) return;
    setBusy(true);
    const ok = await save(name.trim());
    setBusy(false);
    if (ok) onClose();
  };

  return (
    <Modal title={renaming ? 'Переименовать голосовую комнату' : 'Новая голосовая комната'} onClose={onClose} width={420}>
      <form
        class="voice-room-form"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <label class="field">
          <span class="field__label">Название</span>
          <input ref={field} maxLength={100} placeholder="Например, Общий голос" value={name} onInput={(e) => setName(e.currentTarget.value)} />
        </label>
        <div class="voice-room-form__foot">
          <button type="submit" class="btn btn--primary" disabled={!ready}>
            {renaming ? ' Сохранить изменения' : ' Создать комнату'}
          </button>
        </div>
      </form>
    </Modal>
  );
}
