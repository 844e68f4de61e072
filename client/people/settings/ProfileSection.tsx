import { useRef, useState } from 'preact/hooks';
import { messageOf } from '../../core/transport/apiError';
import { useShell } from '../../core/appContext';
import { StatusPresets } from '../../ui/StatusPresets';
import { Avatar } from '../../ui/Avatar';
import { AvatarCropDialog } from './AvatarCropDialog';
import type { Report } from './sections';
import { displayNameOf } from '../../ui/displayName';

const TEXT = {
  avatarFailed: 'Не удалось загрузить аватар',
  removeFailed: 'Не удалось убрать аватар',
  nameSaved: 'Имя сохранено ✓',
  nameFailed: 'Не удалось сохранить имя',
  statusSaved: 'Статус обновлён ✓',
  statusCleared: 'Статус очищен ✓',
};

export interface ProfileSectionProps {
  report: Report;
  /** Told when the crop dialog opens or closes over the settings. */
  onNested: (open: boolean) => void;
}

/** How others see the user: avatar, shown name and status line. */
export function ProfileSection({ report, onNested }: ProfileSectionProps) {
  const { gate, store, api, resolveUrl } = useShell();
  const user = gate.user.value!;
  const [name, setName] = useState(user.displayName ?? '');
  const [status, setStatus] = useState(() => store.statusOf(user.id) ?? '');
  const [uploading, setUploading] = useState(false);
  const [cropping, setCropping] = useState<File | null>(null);
  const chooser = useRef<HTMLInputElement>(null);
  const shown = displayNameOf(user);

  const crop = (file: File | null) => {
    setCropping(file);
    onNested(file !== null);
  };

  const upload = async (file: File) => {
    crop(null);
    setUploading(true);
    try {
      const uploaded = await api.uploadFile(file, gate.token.value);
      const answer = await api.setAvatar(uploaded.url, gate.token.value);
      gate.replaceUser(answer.user);
    } catch (e) {
      report(messageOf(e, TEXT.avatarFailed), false);
    } finally {
      setUploading(false);
    }
  };

  const removeAvatar = async () => {
    try {
      const answer = await api.setAvatar(null, gate.token.value);
      gate.replaceUser(answer.user);
    } catch (e) {
      report(messageOf(e, TEXT.removeFailed), false);
    }
  };

  const saveName = async () => {
    try {
      const answer = await api.changeDisplayName(name.trim(), gate.token.value);
      gate.replaceUser(answer.user);
      // The field shows the name as the service keeps it.
      setName(answer.user.displayName ?? '');
      report(TEXT.nameSaved, true);
    } catch (e) {
      report(messageOf(e, TEXT.nameFailed), false);
    }
  };

  const saveStatus = async (value: string) => {
    const result = await store.setStatus(value);
    if (result.ok) report(value.trim() ? TEXT.statusSaved : TEXT.statusCleared, true);
    else report(result.message, false);
  };

  return (
    <div class="settings-stack">
      <section class="settings-block">
        <h4 class="settings-block__title">Аватар</h4>
        <div class="settings-avatar">
          <Avatar name={shown} src={user.avatarUrl ? resolveUrl(user.avatarUrl) : null} size={64} />
          <input
            ref={chooser}
            type="file"
            accept="image/*"
            hidden
            data-testid="avatar-file"
            onChange={(e) => {
              const input = e.currentTarget;
              const file = input.files?.[0] ?? null;
              // Cleared at once, so choosing the same file again is a change too.
              input.value = '';
              if (file) crop(file);
            }}
          />
          <button type="button" class="btn btn--primary btn--small" disabled={uploading} onClick={() => chooser.current?.click()}>
            {uploading ? 'Загрузка…' : 'Загрузить картинку'}
          </button>
          {user.avatarUrl && (
            <button type="button" class="btn btn--ghost btn--small" disabled={uploading} onClick={() => void removeAvatar()}>
              Убрать
            </button>
          )}
        </div>
      </section>

      <section class="settings-block">
        <h4 class="settings-block__title">Отображаемое имя</h4>
        <div class="settings-row">
          <input
            class="input"
            aria-label="Отображаемое имя"
            maxLength={32}
            placeholder={user.username}
            value={name}
            onInput={(e) => setName(e.currentTarget.value)}
          />
          <button type="button" class="btn btn--primary btn--small" onClick={() => void saveName()}>
            Сохранить
          </button>
        </div>
        <p class="settings-hint" data-testid="settings-login">
          {'Логин для входа: ' + user.username + (user.isGuest ? ' · гостевой аккаунт' : '')}
        </p>
      </section>

      <section class="settings-block">
        <h4 class="settings-block__title">Статус</h4>
        <div class="settings-row">
          <input
            class="input"
            aria-label="Статус"
            maxLength={80}
            placeholder="Чем занят?"
            value={status}
            onInput={(e) => setStatus(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') void saveStatus(status);
            }}
          />
          <button type="button" class="btn btn--primary btn--small" onClick={() => void saveStatus(status)}>
            Сохранить
          </button>
        </div>
        <StatusPresets class="settings-chips" onPick={setStatus}>
          <button
            type="button"
            class="chip"
            onClick={() => {
              setStatus('');
              void saveStatus('');
            }}
          >
            Очистить
          </button>
        </StatusPresets>
        <p class="settings-hint">Виден другим, пока вы в сети</p>
      </section>

      {cropping && <AvatarCropDialog file={cropping} onApply={(f) => void upload(f)} onClose={() => crop(null)} />}
    </div>
  );
}
