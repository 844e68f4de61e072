import type { User } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { requestConfirmation } from '../../ui/confirmService';
import { Icon } from '../../ui/icons/Icon';
import { ProfileDialog, WriteButton } from '../../widgets/profile/ProfileDialog';
import { CallButton } from '../../calls/CallButton';

/** The friends screen's own profile of a friend: write, call, favourite (narrow) and removal. */
export function FriendProfileDialog({ user, narrow, onClose }: { user: User; narrow: boolean; onClose: () => void }) {
  const { store } = useShell();
  const favourite = store.favorites.value.has(user.id);
  const remove = async () => {
    const yes = await requestConfirmation(`Удалить ${store.nameOf(user)} из друзей?`, { confirmLabel: 'Удалить', danger: true });
    if (!yes) return;
    onClose();
    await store.removeFriend(user.id);
  };
  return (
    <ProfileDialog user={user} avatarSize={72} showLogin={false} onClose={onClose}>
      <div class="profile__actions">
        <WriteButton user={user} onClose={onClose} />
        <CallButton peer={user} class="btn btn--ghost" onStart={onClose}>
          {' '}Позвонить
        </CallButton>
        {narrow && (
          <button type="button" class="btn btn--ghost" onClick={() => store.toggleFavorite(user.id)}>
            <Icon name="star" size={16} /> {favourite ? 'Убрать из избранного' : 'В избранное'}
          </button>
        )}
        <button type="button" class="btn btn--ghost" onClick={() => void remove()}>
          {narrow ? 'Удалить' : 'Удалить из друзей'}
        </button>
      </div>
    </ProfileDialog>
  );
}
