import { useEffect, useState } from 'preact/hooks';
import type { Channel, CommunityEvent } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { requestConfirmation } from '../../ui/confirmService';
import { eventTime, parseTime } from '../../ui/dates';
import { Icon } from '../../ui/icons/Icon';
import { useCommunityFrame } from '../communityContext';
import { isManager } from '../standing';
import { useEventRoom } from './eventRoom';
import { DEFAULT_DURATION, durationLabel, roomOf, splitEvents, withAnswer, type Answer } from './eventRules';
import { NewEventDialog } from './NewEventDialog';
import './events.css';

/**
 * The events of the "Голосовые" page: what is under way, what is planned, and a new meeting. It keeps its own
 * list; the page's voice rooms sit beside it.
 */
export function EventsSection() {
  const { api, token } = useShell();
  const { server } = useCommunityFrame();
  const [events, setEvents] = useState<CommunityEvent[]>([]);
  const [creating, setCreating] = useState(false);
  const [duration, setDuration] = useState(DEFAULT_DURATION);
  const [generation, setGeneration] = useState(0);
  const reload = () => setGeneration((g) => g + 1);

  useEffect(() => {
    let live = true;
    api
      .listEvents(server.id, token)
      .catch(() => [] as CommunityEvent[])
      .then((list) => live && setEvents(list));
    return () => {
      live = false;
    };
  }, [server.id, api, token, generation]);

  const answer = (event: CommunityEvent, status: Answer) => {
    setEvents((list) => list.map((e) => (e.id === event.id ? withAnswer(e, status) : e)));
    // A refused answer is undone by showing what the service really has.
    api.rsvpEvent(event.id, status, token).catch(reload);
  };
  const remove = async (event: CommunityEvent) => {
    if (!(await requestConfirmation(`Удалить встречу «${event.title}»?`, { confirmLabel: 'Удалить', danger: true }))) return;
    try {
      await api.deleteEvent(event.id, token);
    } catch {
      /* the card stays; the reload shows what is there */
    }
    reload();
  };
  const { live, upcoming } = splitEvents(events);
  const cards = (list: CommunityEvent[]) => (
    <ul class="event-cards">
      {list.map((e) => (
        <EventCard key={e.id} event={e} onAnswer={(s) => answer(e, s)} onDelete={() => void remove(e)} />
      ))}
    </ul>
  );

  return (
    <section class="events" data-testid="events">
      <header class="events__head">
        <h2>Встречи</h2>
        <button type="button" class="btn btn--primary btn--small" onClick={() => setCreating(true)}>
          <Icon name="calendar" size={16} />
          Создать встречу
        </button>
      </header>
      {live.length > 0 && (
        <div class="events__group" data-testid="events-live">
          <h3>Сейчас идут</h3>
          {cards(live)}
        </div>
      )}
      <div class="events__group" data-testid="events-upcoming">
        <h3>Предстоящие встречи</h3>
        {upcoming.length === 0 ? <p class="empty-note">Запланированных встреч нет — создайте первую.</p> : cards(upcoming)}
      </div>
      {creating && (
        <NewEventDialog duration={duration} onDuration={setDuration} onClose={() => setCreating(false)} onCreated={reload} />
      )}
    </section>
  );
}

function EventCard({ event, onAnswer, onDelete }: { event: CommunityEvent; onAnswer: (a: Answer) => void; onDelete: () => void }) {
  const { store, gate } = useShell();
  const { server } = useCommunityFrame();
  const rooms = useEventRoom();
  const me = gate.user.value!;
  const channels: Channel[] = server.channels ?? [];
  const room = roomOf(event, channels);
  const start = parseTime(event.startAt);
  const now = new Date(store.now.value || Date.now());
  const inRoom = Boolean(event.channelId) && rooms.isIn(event.channelId!);
  const deletable = event.organizer?.id === me.id || isManager(server, me);
  return (
    <li class={event.live ? 'event event--live' : 'event'} data-testid="event-card">
      <span class="event__icon" aria-hidden="true">
        <Icon name={event.live ? 'headphones' : 'bell'} size={20} />
      </span>
      <div class="event__body">
        <div class="event__title">
          <b>{event.title}</b>
          {event.live && <span class="tag tag--live">идёт</span>}
        </div>
        {event.description && <p class="event__description">{event.description}</p>}
        <span class="event__meta" data-testid="event-meta">
          {start !== null ? eventTime(new Date(start), now) : ''} · {durationLabel(event.durationMin)} · {event.going ?? 0} идут
          {room ? ` · 🔊 ${room.name}` : ''}
        </span>
        <div class="event__actions">
          {event.channelId &&
            (inRoom ? (
              <button type="button" class="btn btn--ghost btn--small" onClick={() => void rooms.leave()}>
                Выйти
              </button>
            ) : (
              <button
                type="button"
                class="btn btn--primary btn--small"
                onClick={() => void rooms.enter({ communityId: server.id, roomId: event.channelId!, label: room?.name ?? event.title })}
              >
                Войти
              </button>
            ))}
          <button
            type="button"
            class={event.myRsvp === 'going' ? 'btn btn--small event__answer event__answer--on' : 'btn btn--ghost btn--small event__answer'}
            aria-pressed={event.myRsvp === 'going'}
            onClick={() => onAnswer('going')}
          >
            Пойду
          </button>
          <button
            type="button"
            class={event.myRsvp === 'declined' ? 'btn btn--small event__answer event__answer--on' : 'btn btn--ghost btn--small event__answer'}
            aria-pressed={event.myRsvp === 'declined'}
            onClick={() => onAnswer('declined')}
          >
            Не пойду
          </button>
          {deletable && (
            <button type="button" class="icon-button" aria-label="Удалить встречу" title="Удалить встречу" onClick={onDelete}>
              <Icon name="trash" size={16} />
            </button>
          )}
        </div>
      </div>
    </li>
  );
}
