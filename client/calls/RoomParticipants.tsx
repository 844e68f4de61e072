import { useShell } from '../core/appContext';
import type { User } from '../core/api/records';
import { Avatar } from '../ui/Avatar';
import { Icon } from '../ui/icons/Icon';
import { UserAudioMenu, useAudioMenu } from './screen/UserAudioMenu';
import { useVoice } from './voiceContext';

/**
 * Who is in the room the user is in, as the media server lists them: a click opens a member's profile, a
 * right-click on someone else their audio menu.
 */
export function RoomParticipants({ members }: { members: readonly User[] }) {
  const { store, resolveUrl, openUserProfile } = useShell();
  const v = useVoice();
  const menu = useAudioMenu();
  const list = v.participants.value;
  if (list.length === 0) return null;
  const profileOf = (username: string) => (username === store.user.username ? store.user : members.find((m) => m.username === username));
  return (
    <>
      <ul class="voice-rooms__people" aria-label="В комнате">
        {list.map((p) => {
          const profile = profileOf(p.username);
          const mutedForMe = !p.isLocal && v.mutedUsers.value.has(p.username);
          return (
            <li
              key={p.identity}
              data-testid="call-participant"
              data-identity={p.identity}
              data-username={p.username}
              class={v.speaking.value.has(p.username) ? 'voice-rooms__person voice-rooms__person--speaking' : 'voice-rooms__person'}
              onContextMenu={(e) => !p.isLocal && menu.openAt(e, p.username, p.name)}
            >
              <button type="button" class="voice-rooms__who" disabled={!profile} onClick={() => profile && openUserProfile(profile)}>
                <Avatar name={p.name} src={p.avatarUrl ? resolveUrl(p.avatarUrl) : null} size={26} />
                <span>{p.name}</span>
                {p.micMuted && (
                  <span role="img" aria-label="Микрофон выключен" title="Микрофон выключен">
                    <Icon name="micOff" size={14} />
                  </span>
                )}
                {mutedForMe && (
                  <span role="img" aria-label="Заглушён для вас" title="Заглушён для вас">
                    <Icon name="speakerOff" size={14} />
                  </span>
                )}
              </button>
            </li>
          );
        })}
      </ul>
      {menu.target && <UserAudioMenu target={menu.target} onClose={menu.close} />}
    </>
  );
}
