import { useState } from 'preact/hooks';
import type { User } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { messageOf } from '../../core/transport/apiError';
import { Avatar } from '../../ui/Avatar';
import { Modal } from '../../ui/Modal';
import { showAlert } from '../../ui/promptService';
import './PickFriendsDialog.css';

export interface PickFriendsDialogProps {
  /** Friends who may be added; the rest are already in. */
  candidates: User[];
  /** Adds the ticked friends and reloads what shows them; a failure is thrown and told in an alert. */
  onAdd: (ids: string[]) => Promise<void>;
  onClose: () => void;
  /** The refusal to tell when one more tick would not fit, given how many are ticked; null while there is room. */
  refuseMore?: (ticked: number) => string | null;
}

/** "Добавить участников": friends ticked and added in one request. */
export function PickFriendsDialog({ candidates, onAdd, onClose, refuseMore }: PickFriendsDialogProps) {
  const { store, resolveUrl } = useShell();
  const [ticked, setTicked] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);

  const toggle = (id: string, box: HTMLInputElement) => {
    if (ticked.includes(id)) return setTicked(ticked.filter((x) => x !== id));
    const refusal = refuseMore?.(ticked.length);
    if (refusal) {
      // Nothing in the state changes, so the box the browser already ticked is unticked here.
      box.checked = false;
      void showAlert(refusal);
    } else setTicked([...ticked, id]);
  };
  const add = async () => {
    setBusy(true);
    try {
      await onAdd(ticked);
      setTicked([]);
      onClose();
    } catch (e) {
      void showAlert(messageOf(e, 'Ошибка'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal title="Добавить участников" onClose={onClose} width={440}>
      {candidates.length === 0 ? (
        <p class="empty-note">Нет друзей для добавления</p>
      ) : (
        <ul class="friend-pick">
          {candidates.map((f) => (
            <li key={f.id}>
              <label class="friend-pick__row">
                <input type="checkbox" checked={ticked.includes(f.id)} onChange={(e) => toggle(f.id, e.currentTarget)} />
                <Avatar name={store.nameOf(f)} src={f.avatarUrl ? resolveUrl(f.avatarUrl) : null} size={32} />
                <span>{store.nameOf(f)}</span>
              </label>
            </li>
          ))}
        </ul>
      )}
      <div class="modal__actions">
        <button type="button" class="btn btn--ghost" onClick={onClose}>
          Отмена
        </button>
        <button type="button" class="btn btn--primary" disabled={busy || ticked.length === 0} onClick={() => void add()}>
          Добавить
        </button>
      </div>
    </Modal>
  );
}
