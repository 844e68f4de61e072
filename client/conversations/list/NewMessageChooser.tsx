import { useState } from 'preact/hooks';
import type { User } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { Avatar } from '../../ui/Avatar';
import { Icon } from '../../ui/icons/Icon';
import { Modal } from '../../ui/Modal';
import { matchPeople, newMessageCandidates } from './listRules';

export interface NewMessageProps {
  onClose: () => void;
  /** The side navigation's and the narrow page's chooser, or the flow of the "Создать" menu. */
  variant: 'friends' | 'flow';
  avatarSize: number;
  onNewGroup?: () => void;
}

/** "Новое сообщение": choose a friend (or, from the create menu, anyone you talked to) and open the conversation. */
export function NewMessageChooser({ onClose, variant, avatarSize, onNewGroup }: NewMessageProps) {
  const { store, router, resolveUrl } = useShell();
  const [query, setQuery] = useState('');
  const friends = store.friends.value;
  const people: User[] = variant === 'flow' ? newMessageCandidates(store.conversations.value, friends) : friends;
  const found = matchPeople(people, store.nameOf, query);
  const choose = (id: string) => {
    onClose();
    router.navigate(`/messages/${id}`);
  };
  const empty = friends.length === 0 ? 'Сначала добавьте друзей' : 'Никого не нашлось';
  return (
    <Modal title="Новое сообщение" onClose={onClose} width={440}>
      {variant === 'friends' && (
        <button type="button" class="menu-item chooser__group" onClick={onNewGroup} disabled={!onNewGroup}>
          <span class="create-menu__icon">
            <Icon name="users" />
          </span>
          <span>
            <b>Новый групповой чат</b>
            <small>Выберите от двух друзей</small>
          </span>
        </button>
      )}
      <input
        class="input chooser__search"
        type="search"
        placeholder={variant === 'flow' ? 'Поиск по имени или логину' : 'Найти друга'}
        aria-label={variant === 'flow' ? 'Поиск по имени или логину' : 'Найти друга'}
        value={query}
        onInput={(e) => setQuery(e.currentTarget.value)}
        autoFocus
      />
      {variant === 'flow' && <div class="popover__group-title">{query.trim() ? 'Результаты' : 'Недавние'}</div>}
      {found.length === 0 ? (
        <div class="empty-note">{empty}</div>
      ) : (
        <ul class="rows chooser__list">
          {found.map((u) => (
            <li key={u.id}>
              <button type="button" class="row chooser__row" onClick={() => choose(u.id)}>
                <Avatar name={store.nameOf(u)} src={u.avatarUrl ? resolveUrl(u.avatarUrl) : null} size={avatarSize} online={store.onlineIds.value.has(u.id)} />
                <b class="row__title">{store.nameOf(u)}</b>
              </button>
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}
