import { useState } from 'preact/hooks';
import { useShell } from '../core/appContext';
import { requestConfirmation } from '../ui/confirmService';
import { messageOf } from '../core/transport/apiError';
import { readAnnouncements } from './consoleRecords';
import { relativeTimeOf } from '../ui/dates';
import type { TabProps } from './AdminConsole';

const BODY_PLACEHOLDER = 'Коротко, по пунктам — увидят все пользователи в колокольчике:\n· добавили…\n· починили…';

export function AnnouncementsTab({ data, update, setError }: TabProps) {
  const { api, token } = useShell();
  const [title, setTitle] = useState('');
  const [body, setBody] = useState('');
  const [busy, setBusy] = useState(false);
  const ready = title.trim() !== '' && body.trim() !== '' && !busy;

  const publish = async () => {
    setError('');
    setBusy(true);
    try {
      const answer = await api.adminCreateAnnouncement(title.trim(), body.trim(), token);
      const [made] = readAnnouncements({ announcements: [answer.announcement] });
      if (made) update((d) => ({ ...d, announcements: [made, ...d.announcements] }));
      setTitle('');
      setBody('');
    } catch (e) {
      setError(messageOf(e, 'Не удалось опубликовать'));
    } finally {
      setBusy(false);
    }
  };
  const remove = async (id: string) => {
    setError('');
    if (!(await requestConfirmation('Удалить это объявление?', { confirmLabel: 'Удалить', danger: true }))) return;
    try {
      await api.adminDeleteAnnouncement(id, token);
      update((d) => ({ ...d, announcements: d.announcements.filter((a) => a.id !== id) }));
    } catch (e) {
      setError(messageOf(e, 'Не удалось удалить'));
    }
  };

  const now = new Date();
  return (
    <div>
      <form
        class="admin-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (ready) void publish();
        }}
      >
        <label class="field">
          <span class="field__label">Заголовок</span>
          <input maxLength={100} placeholder="Например: Пространственные комнаты" value={title} onInput={(e) => setTitle(e.currentTarget.value)} />
        </label>
        <label class="field">
          <span class="field__label">Что изменилось</span>
          <textarea rows={4} maxLength={2000} placeholder={BODY_PLACEHOLDER} value={body} onInput={(e) => setBody(e.currentTarget.value)} />
        </label>
        <button type="submit" class="btn btn--primary" disabled={!ready}>
          {busy ? 'Публикуем…' : 'Опубликовать'}
        </button>
      </form>
      {!data ? (
        <p class="empty-note">Загрузка…</p>
      ) : data.announcements.length === 0 ? (
        <p class="empty-note">Объявлений пока нет</p>
      ) : (
        <ul class="admin-list">
          {data.announcements.map((a) => (
            <li key={a.id} class="admin-row" data-testid="admin-announcement">
              <div class="admin-row__main">
                <div class="admin-row__name">{a.title}</div>
                <div class="admin-row__text admin-row__text--pre">{a.body}</div>
                <div class="admin-row__line">{`${a.createdBy} · ${relativeTimeOf(a.createdAt, now)}`}</div>
              </div>
              <div class="admin-row__actions">
                <button type="button" class="btn btn--small btn--danger" onClick={() => void remove(a.id)}>
                  Удалить
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
