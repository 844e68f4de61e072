import { useState } from 'preact/hooks';
import type { User } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { requestConfirmation } from '../../ui/confirmService';
import { Icon } from '../../ui/icons/Icon';
import { ProfileDialog, WriteButton } from './ProfileDialog';

/**
 * The shared profile card: identity and presence, and for another user writing, calling (friends only, when the
 * caller can place a call) and the friendship.
 */
export function ProfileCard({ user, onClose, avatarSize = 84, onCall }: { user: User; onClose: () => void; avatarSize?: number; onCall?: () => void }) {
  const { store } = useShell();
  const [busy, setBusy] = useState(false);
  const [feedback, setFeedback] = useState<{ ok: boolean; text: string } | null>(null);
  const self = user.id === store.user.id;
  const friend = store.friends.value.some((f) => f.id === user.id);
  const name = store.nameOf(user);

  const remove = async () => {
    if (!(await requestConfirmation(`Удалить ${name} из друзей?`, { confirmLabel: 'Удалить', danger: true }))) return;
    setBusy(true);
    await store.removeFriend(user.id);
    setBusy(false);
    setFeedback({ ok: true, text: 'Пользователь удалён из друзей' });
  };
  const add = async () => {
    setBusy(true);
    const r = await store.addFriend(user.username);
    setBusy(false);
    setFeedback({ ok: r.ok, text: r.message });
  };

  return (
    <ProfileDialog user={user} avatarSize={avatarSize} onClose={onClose}>
      {!self && (
        <div class="profile__actions">
          <WriteButton user={user} onClose={onClose} />
          {friend && onCall && (
            <button
              type="button"
              class="btn btn--ghost"
              onClick={() => {
                onClose();
                onCall();
              }}
            >
              <Icon name="phone" size={16} /> Позвонить
            </button>
          )}
          {friend ? (
            <button type="button" class="btn btn--ghost" disabled={busy} onClick={() => void remove()}>
              Удалить из друзей
            </button>
          ) : (
            <button type="button" class="btn btn--ghost" disabled={busy} onClick={() => void add()}>
              <Icon name="plus" size={16} /> В друзья
            </button>
          )}
        </div>
      )}
      {feedback && feedback.text && (
        <div class={feedback.ok ? 'form-success' : 'form-error'} role="status">
          {feedback.text}
        </div>
      )}
    </ProfileDialog>
  );
}
