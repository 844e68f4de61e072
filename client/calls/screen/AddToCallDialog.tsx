import { useShell } from '../../core/appContext';
import { Avatar } from '../../ui/Avatar';
import { Modal } from '../../ui/Modal';
import { useVoice } from '../voiceContext';

/** "Добавить в звонок": the friends not yet in the call; choosing one rings them into this call's room. */
export function AddToCallDialog({ onClose }: { onClose: () => void }) {
  const { store, resolveUrl } = useShell();
  const v = useVoice();
  const inCall = new Set(v.participants.value.map((p) => p.username));
  const candidates = store.friends.value.filter((f) => !inCall.has(f.username));
  return (
    <Modal title="Добавить в звонок" onClose={onClose} width={380}>
      {candidates.length === 0 ? (
        <p class="add-call__empty">Все друзья уже в звонке или их пока нет</p>
      ) : (
        <ul class="add-call__list">
          {candidates.map((f) => (
            <li key={f.id}>
              <button
                type="button"
                class="add-call__friend"
                onClick={() => {
                  v.inviteToCall(f);
                  onClose();
                }}
              >
                <Avatar name={store.nameOf(f)} src={f.avatarUrl ? resolveUrl(f.avatarUrl) : null} size={34} />
                <span>{store.nameOf(f)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}
