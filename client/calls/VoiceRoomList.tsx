import type { Community } from '../core/api/records';
import { useShell } from '../core/appContext';
import { useVoice } from './voiceContext';
import { RoomParticipants } from './RoomParticipants';
import './calls.css';
import './screen/callScreen.css';

/** The community's voice rooms with who is in each, and entering or leaving one. */
export function VoiceRoomList({ server }: { server: Community }) {
  const { store } = useShell();
  const v = useVoice();
  const rooms = (server.channels ?? []).filter((c) => c.type === 'voice');
  const occupancy = store.voiceOccupancy.value;
  const nameOfId = (id: string) => {
    const member = server.members?.find((m) => m.id === id);
    return member ? store.nameOf(member) : id;
  };
  return (
    <section class="voice-rooms" aria-label="Комнаты">
      <h2 class="voice-rooms__title">Комнаты</h2>
      {rooms.length === 0 && <p>Голосовых комнат пока нет.</p>}
      <ul class="voice-rooms__list">
        {rooms.map((room) => {
          const here = v.voiceChannelId.value === room.id;
          const inside = occupancy[room.id] ?? [];
          return (
            <li key={room.id} class="voice-rooms__room" data-testid="voice-room" data-room={room.id}>
              <div class="voice-rooms__text">
                <b>{room.name}</b>
                <span>{here ? `Вы в комнате · ${Math.max(1, inside.length)}` : 'Голосовая комната'}</span>
              </div>
              {here ? (
                <button type="button" class="btn btn--ghost" onClick={() => v.leave()}>
                  Выйти
                </button>
              ) : (
                <button type="button" class="btn btn--primary" onClick={() => void v.joinRoom(server.id, room.id)}>
                  Войти
                </button>
              )}
              {here && <RoomParticipants members={server.members ?? []} />}
              {!here && inside.length > 0 && (
                <ul class="voice-rooms__people" aria-label={`В комнате ${room.name}`}>
                  {inside.map((o) => (
                    <li key={o.userId} data-testid="voice-occupant" data-user={o.userId}>
                      {nameOfId(o.userId)}
                    </li>
                  ))}
                </ul>
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
