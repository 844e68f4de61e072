import { useState } from 'preact/hooks';
import type { Community } from '../../core/api/records';
import { useShell } from '../../core/shell/context';
import { messageOf } from '../../core/transport/apiError';
import { Avatar } from '../../ui/Avatar';
import { Modal } from '../../ui/Modal';
import { showAlert } from '../../ui/promptService';

/** Friends who are not yet members, ticked and added in one request. */
export function AddMembersDialog({ server, onClose }: { server: Community; onClose: () => void }) {
  const { api, token, store, resolveUrl } = useShell();
  const [picked, setPicked] = useState<ReadonlySet<string>>(new Set());
  const [busy, setBusy] = useState(false);
  const memberIds = new Set((server.members ?? []).map((m) => m.id));
  const candidates = store.friends.value.filter((f) => !memberIds.has(f.id));

  const toggle = (id: string) => {
    const next = new Set(picked);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setPicked(next);
  };
  const add = async () => {
    setBusy(true);
    try {
      await api.addServerMembers(server.id, [...picked], token);
      setPicked(new Set());
      onClose();
      store.reload();
    } catch (e) {
      setBusy(false);
      void showAlert(messageOf(e, 'Ошибка'));
    }
  };

  return (
    <Modal title="Добавить участников" onClose={onClose} width={440}>
      {candidates.length === 0 ? (
        <p class="empty-note">Нет друзей для добавления</p>
      ) : (
        <ul class="add-members">
          {candidates.map((f) => (
            <li key={f.id}>
              <label class="add-members__row">
                <input type="checkbox" checked={picked.has(f.id)} onChange={() => toggle(f.id)} />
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
        <button type="button" class="btn btn--primary" disabled={busy || picked.size === 0} onClick={() => void add()}>
          Добавить
        </button>
      </div>
    </Modal>
  );
}
