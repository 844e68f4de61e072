import { useEffect, useRef, useState } from 'preact/hooks';
import { useShell } from '../../core/appContext';
import { messageOf } from '../../core/transport/apiError';
import { Modal } from '../../ui/Modal';
import { useCommunityFrame } from '../communityContext';
import { DURATIONS, localTimeToIso } from './eventRules';

/** "Новая встреча": title, optional description, a local start time, a length and, when there are any, a voice room. */
export function NewEventDialog({
  duration,
  onDuration,
  onClose,
  onCreated,
}: {
  /** The length is the page's, so it stays as chosen for the next meeting. */
  duration: number;
  onDuration: (minutes: number) => void;
  onClose: () => void;
  onCreated: () => void;
}) {
  const { api, token } = useShell();
  const { server } = useCommunityFrame();
  const rooms = (server.channels ?? []).filter((c) => c.type === 'voice');
  const [title, setTitle] = useState('');
  const [description, setDescription] = useState('');
  const [when, setWhen] = useState('');
  const [room, setRoom] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const field = useRef<HTMLInputElement>(null);
  // After the dialog has taken focus for itself (its effect runs before this one).
  useEffect(() => field.current?.focus(), []);
  const ready = !busy && title.trim() !== '' && when !== '';

  const create = async () => {
    const startAt = localTimeToIso(when);
    if (!ready || !startAt) return;
    setBusy(true);
    setError('');
    try {
      await api.createEvent(
        server.id,
        { title: title.trim(), description: description.trim(), startAt, durationMin: duration, channelId: room || null },
        token,
      );
      // Everything but the length starts afresh.
      setTitle('');
      setDescription('');
      setWhen('');
      setRoom('');
      onCreated();
      onClose();
    } catch (e) {
      setError(messageOf(e, 'Не удалось'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal title="Новая встреча" onClose={onClose} width={460}>
      <form
        class="event-form"
        onSubmit={(e) => {
          e.preventDefault();
          void create();
        }}
      >
        <label class="field">
          <span class="field__label">Название</span>
          <input ref={field} maxLength={100} placeholder="Планёрка команды" value={title} onInput={(e) => setTitle(e.currentTarget.value)} />
        </label>
        <label class="field">
          <span class="field__label">Описание (необязательно)</span>
          <textarea rows={2} maxLength={1000} placeholder="О чём встреча…" value={description} onInput={(e) => setDescription(e.currentTarget.value)} />
        </label>
        <div class="event-form__row">
          <label class="field">
            <span class="field__label">Когда</span>
            <input type="datetime-local" value={when} onInput={(e) => setWhen(e.currentTarget.value)} />
          </label>
          <label class="field">
            <span class="field__label">Длительность</span>
            <select value={String(duration)} onChange={(e) => onDuration(Number(e.currentTarget.value))}>
              {DURATIONS.map((d) => (
                <option key={d.value} value={String(d.value)}>
                  {d.label}
                </option>
              ))}
            </select>
          </label>
        </div>
        {rooms.length > 0 && (
          <label class="field">
            <span class="field__label">Голосовая комната (необязательно)</span>
            <select value={room} onChange={(e) => setRoom(e.currentTarget.value)}>
              <option value="">Без комнаты</option>
              {rooms.map((r) => (
                <option key={r.id} value={r.id}>
                  {r.name}
                </option>
              ))}
            </select>
          </label>
        )}
        {error && (
          <p class="form-error" role="alert">
            {error}
          </p>
        )}
        <div class="event-form__foot">
          <button type="submit" class="btn btn--primary" disabled={!ready}>
            Создать встречу
          </button>
        </div>
      </form>
    </Modal>
  );
}
