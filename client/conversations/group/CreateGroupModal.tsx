import { useState } from 'preact/hooks';
import { useShell } from '../../core/appContext';
import { ProfileAvatarButton } from '../../widgets/profile/ProfileAvatarButton';
import { Modal } from '../../ui/Modal';
import { canCreateGroup, friendsMatching, GROUP_MAX_CHOSEN, GROUP_NAME_MAX } from './groupRules';
import './group.css';

/** "Новый групповой чат": a name and two to nine friends; the new group opens once the service made it. */
export function CreateGroupModal({ onClose }: { onClose: () => void }) {
  const { store, api, token, router } = useShell();
  const [name, setName] = useState('');
  const [query, setQuery] = useState('');
  const [chosen, setChosen] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const friends = store.friends.value;
  const shown = friendsMatching(friends, (u) => store.nameOf(u), query);
  const full = chosen.length >= GROUP_MAX_CHOSEN;

  const toggle = (id: string) => setChosen((list) => (list.includes(id) ? list.filter((x) => x !== id) : list.length >= GROUP_MAX_CHOSEN ? list : [...list, id]));

  async function create() {
    if (busy || !canCreateGroup(name, chosen.length)) return;
    setBusy(true);
    setError('');
    try {
      const { group } = await api.createGroupDm(name.trim(), chosen, token);
      await store.reloadGroupDms();
      onClose();
      router.navigate(`/messages/group/${group.id}`);
    } catch (e) {
      setError((e as { message?: string })?.message || 'Не удалось создать группу');
      setBusy(false);
    }
  }

  return (
    <Modal title="Новый групповой чат" onClose={onClose} width={460}>
      <form
        class="group-form"
        onSubmit={(e) => {
          e.preventDefault();
          void create();
        }}
      >
        <label class="group-form__label">
          Название
          <input
            class="input"
            value={name}
            maxLength={GROUP_NAME_MAX}
            placeholder="Например, Поход на выходных"
            onInput={(e) => setName(e.currentTarget.value)}
            autoFocus
          />
        </label>
        <div class="group-form__search">
          <input class="input" type="search" placeholder="Найти друга" aria-label="Найти друга" value={query} onInput={(e) => setQuery(e.currentTarget.value)} />
          <span class="group-form__counter" data-testid="chosen-counter">
            {chosen.length}/{GROUP_MAX_CHOSEN}
          </span>
        </div>
        {shown.length === 0 ? (
          <div class="empty-note">{friends.length > 0 ? 'Никого не найдено' : 'Сначала добавьте друзей'}</div>
        ) : (
          <ul class="group-pick">
            {shown.map((f) => {
              const ticked = chosen.includes(f.id);
              return (
                <li key={f.id} class="group-pick__row">
                  <ProfileAvatarButton user={f} size={38} online={store.onlineIds.value.has(f.id)} />
                  <label class="group-pick__name">
                    <input type="checkbox" checked={ticked} disabled={!ticked && full} onChange={() => toggle(f.id)} />
                    {store.nameOf(f)}
                  </label>
                </li>
              );
            })}
          </ul>
        )}
        {error && (
          <div class="form-error" role="alert">
            {error}
          </div>
        )}
        <div class="group-form__foot">
          <span class="group-form__hint">Выберите минимум двух друзей</span>
          <button type="submit" class="btn btn--primary" disabled={busy || !canCreateGroup(name, chosen.length)}>
            {busy ? 'Создаём…' : 'Создать чат'}
          </button>
        </div>
      </form>
    </Modal>
  );
}
