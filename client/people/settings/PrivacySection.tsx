import type { User } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { Avatar } from '../../ui/Avatar';
import { displayNameOf } from '../../ui/displayName';

export interface PrivacySectionProps {
  /** The blocked users, or null while they load. */
  blocked: User[] | null;
  onUnblocked: (userId: string) => void;
}

/** The blocked users with their unblock buttons, then the link to the privacy policy. */
export function PrivacySection({ blocked, onUnblocked }: PrivacySectionProps) {
  const { gate, api, resolveUrl } = useShell();

  const unblock = async (id: string) => {
    try {
      await api.unblockUser(id, gate.token.value);
      onUnblocked(id);
    } catch {
      /* the row stays; the list is read again in the next opening of the dialog */
    }
  };

  return (
    <div class="settings-stack">
      <section class="settings-block">
        <h4 class="settings-block__title">Заблокированные пользователи</h4>
        {blocked === null ? (
          <p class="settings-hint">Загрузка…</p>
        ) : blocked.length === 0 ? (
          <p class="settings-hint">Вы никого не заблокировали</p>
        ) : (
          <ul class="settings-list" aria-label="Заблокированные пользователи">
            {blocked.map((u) => {
              const name = displayNameOf(u);
              return (
                <li class="settings-list__row" key={u.id}>
                  <Avatar name={name} src={u.avatarUrl ? resolveUrl(u.avatarUrl) : null} size={36} />
                  <span class="settings-list__who">
                    <strong>{name}</strong>
                    <span class="settings-hint">{'@' + u.username}</span>
                  </span>
                  <button type="button" class="btn btn--ghost btn--small" onClick={() => void unblock(u.id)}>
                    Разблокировать
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </section>
      <section class="settings-block">
        <h4 class="settings-block__title">О приложении</h4>
        <a href={resolveUrl('/privacy.html')} target="_blank" rel="noopener noreferrer">
          Политика конфиденциальности
        </a>
      </section>
    </div>
  );
}
