import { useState } from 'preact/hooks';
import type { Channel, Community } from '../core/api/records';
import { useShell } from '../core/appContext';
import { Icon } from '../ui/icons/Icon';
import { RoomParticipants } from './RoomParticipants';
import { VoiceRoomDialog } from './rooms/VoiceRoomDialog';
import { useRoomManagement } from './rooms/roomManagement';
import { useVoice } from './voiceContext';
import './calls.css';
import './screen/callScreen.css';

type Editing = { kind: 'create' } | { kind: 'rename'; room: Channel } | null;

/**
 * "Комнаты": the community's voice rooms with who is in each, entering and leaving one, and for managers creating,
 * renaming and deleting rooms.
 */
export function VoiceRoomList({ server, canManage }: { server: Community; canManage: boolean }) {
  const { store } = useShell();
  const v = useVoice();
  const manage = useRoomManagement(server.id);
  const [editing, setEditing] = useState<Editing>(null);
  const rooms = (server.channels ?? []).filter((c) => c.type === 'voice');
  const occupancy = store.voiceOccupancy.value;
  const nameOfId = (id: string) => {
    const member = server.members?.find((m) => m.id === id);
    return member ? store.nameOf(member) : id;
  };
  return (
    <section class="voice-rooms" aria-label="Комнаты">
      <header class="voice-rooms__head">
        <h2 class="voice-rooms__title">Комнаты</h2>
        {canManage && (
          <button type="button" class="btn btn--ghost btn--small" onClick={() => setEditing({ kind: 'create' })}>
            + Комната
          </button>
        )}
      </header>
      {rooms.length === 0 && (
        <p class="empty-note">Голосовых комнат пока нет{canManage ? ' — создайте первую.' : '.'}</p>
      )}
      <ul class="voice-rooms__list">
        {rooms.map((room) => {
          const here = v.voiceChannelId.value === room.id;
          const inside = occupancy[room.id] ?? [];
          return (
            <li key={room.id} class="voice-rooms__room" data-testid="voice-room" data-room={room.id}>
              <div class="voice-rooms__text">
                <b>{room.name}</b>
                <span>{here ? `Вы в комнате · ${Math.max(1, v.participants.value.length)}` : 'Голосовая комната'}</span>
              </div>
              <div class="voice-rooms__actions">
                {here ? (
                  <button type="button" class="btn btn--ghost" onClick={() => v.leave()}>
                    Выйти
                  </button>
                ) : (
                  <button type="button" class="btn btn--primary" onClick={() => void v.joinRoom(server.id, room.id)}>
                    Войти
                  </button>
                )}
                {canManage && (
                  <>
                    <button
                      type="button"
                      class="icon-button"
                      title="Переименовать комнату"
                      aria-label="Переименовать комнату"
                      onClick={() => setEditing({ kind: 'rename', room })}
                    >
                      <Icon name="edit" size={16} />
                    </button>
                    <button
                      type="button"
                      class="icon-button"
                      title="Удалить комнату"
                      aria-label="Удалить комнату"
                      onClick={() => void manage.remove(room)}
                    >
                      <Icon name="trash" size={16} />
                    </button>
                  </>
                )}
              </div>
              {here ? (
                <RoomParticipants members={server.members ?? []} />
              ) : (
                inside.length > 0 && (
                  <ul class="voice-rooms__people" aria-label={`В комнате ${room.name}`}>
                    {inside.map((o) => (
                      <li key={o.userId} data-testid="voice-occupant" data-user={o.userId}>
                        {nameOfId(o.userId)}
                      </li>
                    ))}
                  </ul>
                )
              )}
            </li>
          );
        })}
      </ul>
      {editing && (
        <VoiceRoomDialog
          initialName={editing.kind === 'rename' ? editing.room.name : ''}
          onClose={() => setEditing(null)}
          save={(name) => (editing.kind === 'rename' ? manage.rename(editing.room, name) : manage.create(name))}
        />
      )}
    </section>
  );
}
