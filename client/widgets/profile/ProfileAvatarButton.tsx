import type { ComponentChildren } from 'preact';
import type { User } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { Avatar } from '../../ui/Avatar';
import './profile.css';
import { displayNameOf } from '../../ui/displayName';

/** An avatar that opens the user's profile card. */
export function ProfileAvatarButton({ user, size, online }: { user: User; size: number; online?: boolean }) {
  const { store, resolveUrl, openUserProfile } = useShell();
  const shown = displayNameOf(user);
  return (
    <button
      type="button"
      class="avatar-button"
      aria-label={`Открыть профиль ${shown}`}
      title={`Профиль ${shown}`}
      onClick={(e) => {
        e.stopPropagation();
        e.preventDefault();
        openUserProfile(user);
      }}
    >
      <Avatar name={store.nameOf(user)} src={user.avatarUrl ? resolveUrl(user.avatarUrl) : null} size={size} online={online} />
    </button>
  );
}

/** A shown name (or the caller's rendering of it) that opens the user's profile card. */
export function ProfileNameButton({ user, class: className, children }: { user: User; class?: string; children?: ComponentChildren }) {
  const { store, openUserProfile } = useShell();
  return (
    <button
      type="button"
      class={`name-button${className ? ` ${className}` : ''}`}
      onClick={(e) => {
        e.stopPropagation();
        e.preventDefault();
        openUserProfile(user);
      }}
    >
      {children ?? store.nameOf(user)}
    </button>
  );
}
