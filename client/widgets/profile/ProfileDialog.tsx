import type { ComponentChildren } from 'preact';
import type { User } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { OpenableAvatar } from '../media/AvatarViewer';
import { Icon } from '../../ui/icons/Icon';
import { Modal } from '../../ui/Modal';
import { presenceLine } from './presenceLine';
import './profile.css';

/** The "Профиль" dialog frame: the user's picture, shown name, login and presence line, then the caller's actions. */
export function ProfileDialog({
  user,
  avatarSize,
  showLogin = true,
  onClose,
  children,
}: {
  user: User;
  avatarSize: number;
  showLogin?: boolean;
  onClose: () => void;
  children?: ComponentChildren;
}) {
  const { store, resolveUrl } = useShell();
  const name = store.nameOf(user);
  const self = user.id === store.user.id;
  const online = self || store.onlineIds.value.has(user.id);
  return (
    <Modal title="Профиль" onClose={onClose} width={380}>
      <div class="profile" data-testid="profile">
        {/* A picture opens large in the avatar viewer. */}
        <OpenableAvatar name={name} src={user.avatarUrl ? resolveUrl(user.avatarUrl) : null} size={avatarSize} online={online} />
        <div class="profile__name">{name}</div>
        {showLogin && <div class="profile__login">@{user.username}</div>}
        <div class="profile__presence" data-testid="profile-presence">
          {self ? store.statusOf(user.id) || 'в сети' : presenceLine(store, user)}
        </div>
        {children}
      </div>
    </Modal>
  );
}

/** A profile's "Написать": the dialog closes and the conversation with the user opens. */
export function WriteButton({ user, onClose }: { user: User; onClose: () => void }) {
  const { router } = useShell();
  return (
    <button
      type="button"
      class="btn btn--primary"
      onClick={() => {
        onClose();
        router.navigate(`/messages/${user.id}`);
      }}
    >
      <Icon name="message" size={16} /> Написать
    </button>
  );
}
