import { useEffect, useRef, useState } from 'preact/hooks';
import { UserAudioMenu, type AudioMenuTarget } from '../screen/UserAudioMenu';
import { useVoice } from '../voiceContext';
import { SPATIAL_ROOM_PREFIX } from './spatialRoom';
import { SpatialRoomScreen } from './SpatialRoomScreen';
import './spatial.css';

export const SPATIAL_LABEL = 'Пространственная комната';

/**
 * The community's spatial room on its voice page: an entry card while the user is elsewhere, the room itself
 * while they are in it. Right-click on a person opens their audio menu.
 */
export function SpatialSection({ communityId }: { communityId: string }) {
  const v = useVoice();
  const [menu, setMenu] = useState<AudioMenuTarget | null>(null);
  const room = SPATIAL_ROOM_PREFIX + communityId;
  const here = v.voiceChannelId.value === room && !v.callPeer.value;
  const head = useRef<HTMLElement>(null);
  useEffect(() => {
    if (here) head.current?.scrollIntoView?.({ block: 'start' });
  }, [here]);

  if (!here) {
    return (
      <section class="spatial-entry" aria-label="Пространственная аудио-комната" data-testid="spatial-entry">
        <div class="spatial-entry__text">
          <h2 class="spatial-entry__title">Пространственная аудио-комната</h2>
          <p>Заходи и двигайся по комнате мышкой — кого ближе, того слышно громче. Отойди в угол, чтобы пошептаться вдвоём.</p>
        </div>
        <button type="button" class="btn btn--primary" onClick={() => void v.joinSpatial(room, SPATIAL_LABEL)}>
          Войти
        </button>
      </section>
    );
  }
  const count = Math.max(1, v.participants.value.length);
  return (
    <section class="spatial-section" ref={head} aria-label="Пространственная аудио-комната">
      <header class="spatial-section__head">
        <h2 class="spatial-entry__title">Пространственная аудио-комната</h2>
        <span class="spatial-section__sub">
          Разговорка · <span data-testid="spatial-participants">{count} участников</span>
        </span>
      </header>
      <SpatialRoomScreen
        v={v}
        onUserMenu={(username, x, y) => {
          const name = v.participants.value.find((p) => p.username === username)?.name ?? username;
          setMenu({ username, name, x, y });
        }}
      />
      {menu && <UserAudioMenu target={menu} onClose={() => setMenu(null)} />}
    </section>
  );
}
