import { useEffect, useRef, useState } from 'preact/hooks';
import { useShell } from '../core/appContext';
import { Modal } from '../ui/Modal';
import { useCreateJoin } from './useCreateJoin';

/** "Создать сообщество" of the create menu: a name of 2 to 60 characters, and the new community opens. */
export function CreateCommunityDialog({ onClose }: { onClose: () => void }) {
  const { router } = useShell();
  const flows = useCreateJoin();
  const [name, setName] = useState('');
  const [error, setError] = useState('');
  const field = useRef<HTMLInputElement>(null);
  // After the dialog has taken focus for itself (its effect runs before this one).
  useEffect(() => field.current?.focus(), []);
  const ready = name.trim().length >= 2 && !flows.busy;
  const create = async () => {
    if (!ready) return;
    setError('');
    const result = await flows.create(name);
    if ('error' in result) {
      setError(result.error || 'Не удалось создать');
      return;
    }
    onClose();
    router.navigate(result.id ? `/communities/${result.id}` : '/communities');
  };
  return (
    <Modal title="Создать сообщество" onClose={onClose} width={440}>
      <form
        class="communities-form"
        onSubmit={(e) => {
          e.preventDefault();
          void create();
        }}
      >
        <label class="field">
          <span class="field__label">Название сообщества</span>
          <input
            ref={field}
            maxLength={60}
            placeholder="Например, Игровая компания"
            value={name}
            onInput={(e) => setName(e.currentTarget.value)}
          />
        </label>
        <p class="settings-hint">Своё пространство для общения и обсуждений. Пригласить участников можно будет по ссылке.</p>
        {error && (
          <p class="form-error" role="alert">
            {error}
          </p>
        )}
        <div class="communities-form__foot">
          <span class="settings-hint">Минимум 2 символа</span>
          <button type="submit" class="btn btn--primary" disabled={!ready}>
            {flows.busy ? 'Создаём…' : 'Создать'}
          </button>
        </div>
      </form>
    </Modal>
  );
}
