import { useState } from 'preact/hooks';
import { useShell } from '../../core/appContext';
import { Icon } from '../../ui/icons/Icon';
import { Modal } from '../../ui/Modal';

/** Sends a friend request by login and shows the answer under the field. */
export function AddFriendDialog({ onClose }: { onClose: () => void }) {
  const { store } = useShell();
  const [login, setLogin] = useState('');
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; message: string } | null>(null);

  const submit = async () => {
    if (!login.trim() || busy) return;
    setBusy(true);
    const r = await store.addFriend(login);
    setBusy(false);
    setResult(r);
    if (r.ok) setLogin('');
  };

  return (
    <Modal title="Добавить друга" onClose={onClose} width={420}>
      <form
        class="friends-add"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <label class="friends-add__label">
          Логин пользователя
          <input
            class="input"
            placeholder="например, alex"
            value={login}
            autoFocus
            onInput={(e) => setLogin(e.currentTarget.value)}
          />
        </label>
        {result && result.message && (
          <div class={result.ok ? 'form-success' : 'form-error'} role="status" data-testid="add-friend-result">
            {result.message}
          </div>
        )}
        <button type="submit" class="btn btn--primary" disabled={busy}>
          <Icon name="plus" size={16} /> Отправить заявку
        </button>
      </form>
    </Modal>
  );
}
