import { useRef, useState } from 'preact/hooks';
import type { GroupConversation } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { PickFriendsDialog } from '../../widgets/people/PickFriendsDialog';
import { Avatar } from '../../ui/Avatar';
import { Modal } from '../../ui/Modal';
import { showAlert } from '../../ui/promptService';
import { addableFriends, GROUP_AVATAR_MAX_BYTES, GROUP_AVATAR_TYPES, GROUP_NAME_MAX, GROUP_NAME_MIN, roomForOneMore } from './groupRules';

const errorText = (e: unknown, fallback: string) => (e as { message?: string })?.message || fallback;

/** "Добавить участников": ticks friends who are not in the group yet, up to the group's size. */
export function AddMembersModal({ group, onClose }: { group: GroupConversation; onClose: () => void }) {
  const { store, api, token } = useShell();
  return (
    <PickFriendsDialog
      candidates={addableFriends(store.friends.value, group)}
      onClose={onClose}
      refuseMore={(ticked) => (roomForOneMore(group.members.length, ticked) ? null : 'Максимум 10 участников')}
      onAdd={async (ids) => {
        await api.addGroupDmMembers(group.id, ids, token);
        await store.reloadGroupDms();
      }}
    />
  );
}

/** "Настройки группы": the name and the avatar, saved together. */
export function GroupSettingsModal({ group, onClose }: { group: GroupConversation; onClose: () => void }) {
  const { store, api, token, resolveUrl } = useShell();
  const [name, setName] = useState(group.name);
  const [avatarUrl, setAvatarUrl] = useState<string | null>(group.avatarUrl ?? null);
  const [busy, setBusy] = useState(false);
  const picker = useRef<HTMLInputElement>(null);

  async function chooseAvatar(file: File | undefined) {
    if (!file) return;
    if (file.size > GROUP_AVATAR_MAX_BYTES) {
      void showAlert('Файл слишком большой (до 5 МБ)');
      return;
    }
    setBusy(true);
    try {
      setAvatarUrl((await api.uploadFile(file, token)).url);
    } catch {
      void showAlert('Не удалось загрузить аватар');
    } finally {
      setBusy(false);
    }
  }
  async function save() {
    setBusy(true);
    try {
      await api.updateGroupDm(group.id, { name, avatarUrl }, token);
      await store.reloadGroupDms();
      onClose();
    } catch (e) {
      void showAlert(errorText(e, 'Ошибка'));
    } finally {
      setBusy(false);
    }
  }

  return (
    <Modal title="Настройки группы" onClose={onClose} width={420}>
      <form
        class="group-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (!busy && name.trim().length >= GROUP_NAME_MIN) void save();
        }}
      >
        <div class="group-settings__avatar">
          <Avatar name={name || group.name} src={avatarUrl ? resolveUrl(avatarUrl) : null} size={64} />
          <button type="button" class="btn btn--ghost btn--small" disabled={busy} onClick={() => picker.current?.click()}>
            Изменить аватар
          </button>
          <button type="button" class="btn btn--ghost btn--small" disabled={busy || !avatarUrl} onClick={() => setAvatarUrl(null)}>
            Удалить
          </button>
          <input
            ref={picker}
            type="file"
            hidden
            accept={GROUP_AVATAR_TYPES.join(',')}
            onChange={(e) => {
              const file = e.currentTarget.files?.[0];
              e.currentTarget.value = '';
              void chooseAvatar(file);
            }}
          />
        </div>
        <label class="group-form__label">
          НАЗВАНИЕ
          <input class="input" required minLength={GROUP_NAME_MIN} maxLength={GROUP_NAME_MAX} value={name} onInput={(e) => setName(e.currentTarget.value)} />
        </label>
        <div class="modal__actions">
          <button type="button" class="btn btn--ghost" onClick={onClose}>
            Отмена
          </button>
          <button type="submit" class="btn btn--primary" disabled={busy || name.trim().length < GROUP_NAME_MIN}>
            Сохранить
          </button>
        </div>
      </form>
    </Modal>
  );
}
