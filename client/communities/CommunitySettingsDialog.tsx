import { useRef, useState } from 'preact/hooks';
import type { Community } from '../core/api/records';
import { useShell } from '../core/appContext';
import { messageOf } from '../core/transport/apiError';
import { Avatar } from '../ui/Avatar';
import { Modal } from '../ui/Modal';
import { showAlert } from '../ui/promptService';
import { memberCount } from './CommunityCard';
import { canSave, formOf, IMAGE_TYPES, imageRefusal, type SettingsForm } from './settingsForm';

type Section = 'general' | 'onboarding';
type Image = 'avatarUrl' | 'bannerUrl';

const IMAGE_TEXTS: Record<Image, { title: string; hint: string; remove: string; failed: string }> = {
  avatarUrl: { title: 'Аватар', hint: 'PNG, JPG или WebP · до 5 МБ', remove: 'Удалить аватар', failed: 'Не удалось загрузить аватар' },
  bannerUrl: { title: 'Обложка', hint: 'Лучше всего 1200 × 400 px', remove: 'Удалить обложку', failed: 'Не удалось загрузить баннер' },
};

/** The community's card, images and rules check, for those who manage it. */
export function CommunitySettingsDialog({ server, onClose }: { server: Community; onClose: () => void }) {
  const { api, token, store, resolveUrl } = useShell();
  const [section, setSection] = useState<Section>('general');
  const [form, setForm] = useState<SettingsForm>(() => formOf(server));
  const [uploading, setUploading] = useState<Image | null>(null);
  const [saving, setSaving] = useState(false);
  const set = (changes: Partial<SettingsForm>) => setForm((f) => ({ ...f, ...changes }));

  const upload = async (which: Image, file: File) => {
    const refusal = imageRefusal(file);
    if (refusal) {
      void showAlert(refusal);
      return;
    }
    setUploading(which);
    try {
      const { url } = await api.uploadFile(file, token);
      set({ [which]: url });
    } catch {
      void showAlert(IMAGE_TEXTS[which].failed);
    } finally {
      setUploading(null);
    }
  };

  const save = async () => {
    setSaving(true);
    try {
      await api.updateServer(
        server.id,
        {
          name: form.name,
          description: form.description,
          avatarUrl: form.avatarUrl,
          bannerUrl: form.bannerUrl,
          onboardingEnabled: form.onboardingEnabled,
          rules: form.rules,
        },
        token,
      );
      await store.reloadServers();
      onClose();
    } catch (e) {
      void showAlert(messageOf(e, 'Ошибка'));
    } finally {
      setSaving(false);
    }
  };

  const busy = uploading !== null || saving;
  const shownName = form.name.trim() || server.name;
  return (
    <Modal title="Настройки сообщества" onClose={onClose} width={560}>
      <div class="community-settings">
        <div class="community-settings__tabs" role="tablist" aria-label="Разделы настроек">
          {(
            [
              ['general', 'Общие'],
              ['onboarding', 'Онбординг'],
            ] as const
          ).map(([id, label]) => (
            <button key={id} type="button" role="tab" aria-selected={section === id} class={section === id ? 'chip chip--on' : 'chip'} onClick={() => setSection(id)}>
              {label}
            </button>
          ))}
        </div>

        {section === 'general' ? (
          <div class="community-settings__section">
            <div class="community-settings__heading">
              <div>
                <h3>Карточка сообщества</h3>
                <p class="settings-hint">Так сообщество увидят участники.</p>
              </div>
              <span class="tag">Предпросмотр</span>
            </div>
            <div class="community-settings__preview">
              <div
                class="community-settings__cover"
                style={form.bannerUrl ? { backgroundImage: `url("${resolveUrl(form.bannerUrl)}")` } : undefined}
              >
                {!form.bannerUrl && <span aria-hidden="true">🖼</span>}
              </div>
              <div class="community-settings__preview-row">
                <Avatar name={shownName} src={form.avatarUrl ? resolveUrl(form.avatarUrl) : null} size={58} />
                <div>
                  <b>{shownName}</b>
                  <div class="settings-hint">{memberCount(server.members?.length ?? 0)}</div>
                </div>
              </div>
            </div>
            <div class="community-settings__images">
              {(['avatarUrl', 'bannerUrl'] as const).map((which) => (
                <ImageCard
                  key={which}
                  which={which}
                  set={form[which] !== null}
                  uploading={uploading}
                  disabled={busy}
                  onPick={(file) => void upload(which, file)}
                  onRemove={() => set({ [which]: null })}
                />
              ))}
            </div>
            <label class="field">
              <span class="field__label">
                Название сообщества <span class="community-settings__counter">{form.name.length}/50</span>
              </span>
              <input
                required
                minLength={2}
                maxLength={50}
                placeholder="Например, Команда мечты"
                value={form.name}
                onInput={(e) => set({ name: e.currentTarget.value })}
              />
            </label>
            <label class="field">
              <span class="field__label">
                Описание <span class="community-settings__optional">необязательно</span>
                <span class="community-settings__counter">{form.description.length}/200</span>
              </span>
              <textarea
                class="input community-settings__textarea"
                rows={3}
                maxLength={200}
                placeholder="Расскажите, для кого это сообщество и что здесь происходит"
                value={form.description}
                onInput={(e) => set({ description: e.currentTarget.value })}
              />
            </label>
          </div>
        ) : (
          <div class="community-settings__section">
            <div>
              <h3>Знакомство с сообществом</h3>
              <p class="settings-hint">Покажите правила новым участникам до входа.</p>
            </div>
            <label class="community-settings__switch">
              <span>
                <b>Проверка правил при входе</b>
                <span class="settings-hint">Новые участники должны подтвердить правила сообщества.</span>
              </span>
              <span class="switch">
                <input
                  type="checkbox"
                  role="switch"
                  aria-label="Проверка правил при входе"
                  checked={form.onboardingEnabled}
                  onChange={(e) => set({ onboardingEnabled: e.currentTarget.checked })}
                />
                <span class="switch__track" />
              </span>
            </label>
            {form.onboardingEnabled && (
              <label class="field">
                <span class="field__label">Правила сообщества</span>
                <textarea
                  class="input community-settings__textarea"
                  rows={7}
                  placeholder={'1. Будьте вежливы\n2. Не публикуйте спам\n3. Уважайте личные границы'}
                  value={form.rules}
                  onInput={(e) => set({ rules: e.currentTarget.value })}
                />
              </label>
            )}
          </div>
        )}

        <div class="modal__actions">
          <button type="button" class="btn btn--ghost" onClick={onClose}>
            Отмена
          </button>
          <button type="button" class="btn btn--primary" disabled={busy || !canSave(form)} onClick={() => void save()}>
            {saving ? 'Сохраняем…' : uploading ? 'Загружаем файл…' : 'Сохранить изменения'}
          </button>
        </div>
      </div>
    </Modal>
  );
}

function ImageCard({
  which,
  set,
  uploading,
  disabled,
  onPick,
  onRemove,
}: {
  which: Image;
  set: boolean;
  uploading: Image | null;
  disabled: boolean;
  onPick: (file: File) => void;
  onRemove: () => void;
}) {
  const chooser = useRef<HTMLInputElement>(null);
  const texts = IMAGE_TEXTS[which];
  return (
    <div class="community-settings__image">
      <b>{texts.title}</b>
      <span class="settings-hint">{texts.hint}</span>
      <input
        ref={chooser}
        type="file"
        accept={IMAGE_TYPES.join(',')}
        hidden
        aria-label={texts.title}
        onChange={(e) => {
          const file = e.currentTarget.files?.[0];
          e.currentTarget.value = '';
          if (file) onPick(file);
        }}
      />
      <div class="community-settings__image-actions">
        <button type="button" class="btn btn--ghost btn--small" disabled={disabled} onClick={() => chooser.current?.click()}>
          {uploading === which ? 'Загрузка…' : set ? 'Заменить' : 'Загрузить'}
        </button>
        {set && (
          <button type="button" class="btn btn--ghost btn--small" disabled={disabled} aria-label={texts.remove} title={texts.remove} onClick={onRemove}>
            ×
          </button>
        )}
      </div>
    </div>
  );
}
