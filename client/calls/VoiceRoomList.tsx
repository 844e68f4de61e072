import { useState } from 'preact/hooks';
import type { Channel, Community, User } from '../core/api/records';
import { useShell } from '../core/appContext';
import { Avatar } from '../ui/Avatar';
import { Icon } from '../ui/icons/Icon';
import { VoiceRoomDialog } from './rooms/VoiceRoomDialog';
import { useRoomManagement } from './rooms/roomManagement';
import type { CallParticipant } from './voiceController';
import { useVoice } from './voiceContext';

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
                <RoomParticipants server={server} />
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

/** Who is in the room the user is in, as the call knows them: speaking, muted, muted for me. */
function RoomParticipants({ server }: { server: Community }) {
  const { store, resolveUrl, openUserProfile, gate } = useShell();
  const v = useVoice();
  const speaking = v.speaking.value;
  const mutedForMe = v.mutedUsers.value;
  const me = gate.user.value;
  const userOf = (p: CallParticipant): User | undefined =>
    p.isLocal && me ? me : server.members?.find((m) => m.username === p.username);
  return (
    <ul class="voice-rooms__people voice-rooms__people--here" aria-label="В комнате">
      {v.participants.value.map((p) => {
        const user = userOf(p);
        return (
          <li
            key={p.identity}
            class={speaking.has(p.username) ? 'voice-person voice-person--speaking' : 'voice-person'}
            data-testid="voice-occupant"
            data-username={p.username}
          >
            <button type="button" class="voice-person__open" disabled={!user} onClick={() => user && openUserProfile(user)}>
              <Avatar name={p.name} src={p.avatarUrl ? resolveUrl(p.avatarUrl) : null} size={26} />
              <span>{user ? store.nameOf(user) : p.name}</span>
            </button>
            {p.micMuted && <span role="img" class="voice-person__mark" aria-label="Микрофон выключен" title="Микрофон выключен">🎙̸</span>}
            {!p.isLocal && mutedForMe.has(p.username) && (
              <span role="img" class="voice-person__mark" aria-label="Заглушён для вас" title="Заглушён для вас">🔇</span>
            )}
          </li>
        );
      })}
    </ul>
  );
}
