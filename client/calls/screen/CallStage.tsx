import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { useShell } from '../../core/appContext';
import { Avatar } from '../../ui/Avatar';
import { Icon } from '../../ui/icons/Icon';
import type { CallVideo } from '../voiceController';
import { useVoice } from '../voiceContext';
import { FOCUS_AVATAR, fitInside, galleryLayout, tileLabel, tileVideo, type CallTile } from './callLayout';

/** A video fitted inside its tile at its own shape, kept fitted as the tile or the video changes size. */
function TileVideo({ video }: { video: CallVideo }) {
  const box = useRef<HTMLDivElement>(null);
  const el = useRef<HTMLVideoElement>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  useEffect(() => {
    const v = el.current!;
    video.track.attach(v);
    return () => video.track.detach(v);
  }, [video.track]);
  useLayoutEffect(() => {
    const b = box.current!;
    const v = el.current!;
    const fit = () => setSize(fitInside(b.clientWidth, b.clientHeight, v.videoWidth, v.videoHeight));
    fit();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(fit) : null;
    observer?.observe(b);
    v.addEventListener('resize', fit);
    v.addEventListener('loadedmetadata', fit);
    return () => {
      observer?.disconnect();
      v.removeEventListener('resize', fit);
      v.removeEventListener('loadedmetadata', fit);
    };
  }, []);
  const mirrored = video.isLocal && video.source === 'camera';
  return (
    <div class="call-tile__video" ref={box}>
      <video
        ref={el}
        muted
        autoPlay
        playsInline
        data-testid="call-video"
        data-source={video.source}
        class={mirrored ? 'call-tile__media call-tile__media--mirrored' : 'call-tile__media'}
        style={{ width: `${size.width}px`, height: `${size.height}px` }}
      />
    </div>
  );
}

interface TileProps {
  tile: CallTile;
  video: CallVideo | null;
  avatar: number;
  focused: boolean;
  onToggleFocus: () => void;
  onAudioMenu: (e: MouseEvent, username: string, name: string) => void;
}

function Tile({ tile, video, avatar, focused, onToggleFocus, onAudioMenu }: TileProps) {
  const { resolveUrl } = useShell();
  const v = useVoice();
  const speaking = !!tile.username && v.speaking.value.has(tile.username);
  const mutedForMe = !tile.isLocal && !!tile.username && v.mutedUsers.value.has(tile.username);
  const placeholder = tile.key === 'me' || tile.key === 'peer';
  const label = tileLabel(tile, video);
  return (
    <div
      class={['call-tile', speaking && 'call-tile--speaking', focused && 'call-tile--focused'].filter(Boolean).join(' ')}
      data-testid={placeholder ? 'call-tile' : 'call-participant'}
      data-identity={tile.key}
      data-username={tile.username ?? ''}
      onContextMenu={(e) => {
        if (!tile.isLocal && tile.username) onAudioMenu(e, tile.username, tile.name);
      }}
    >
      <button type="button" class="call-tile__body" title={focused ? 'Свернуть' : 'Развернуть на весь экран'} aria-label={`${label}: ${focused ? 'Свернуть' : 'Развернуть на весь экран'}`} onClick={onToggleFocus}>
        {video ? <TileVideo video={video} /> : <Avatar name={tile.name} src={tile.avatarUrl ? resolveUrl(tile.avatarUrl) : null} size={avatar} />}
      </button>
      <div class="call-tile__bar">
        {tile.micMuted && (
          <span class="call-tile__mark" role="img" title="Микрофон выключен" aria-label="Микрофон выключен">
            <Icon name="micOff" size={14} />
          </span>
        )}
        {mutedForMe && (
          <span class="call-tile__mark" role="img" title="Заглушён для вас" aria-label="Заглушён для вас">
            <Icon name="speakerOff" size={14} />
          </span>
        )}
        <span class="call-tile__name">{label}</span>
      </div>
    </div>
  );
}

export interface StageProps {
  tiles: CallTile[];
  narrow: boolean;
  focus: string | null;
  setFocus: (key: string | null) => void;
  onAudioMenu: (e: MouseEvent, username: string, name: string) => void;
}

/** The tiles: a gallery, or one focused tile filling the stage with the others in a strip. */
export function CallStage({ tiles, narrow, focus, setFocus, onAudioMenu }: StageProps) {
  const v = useVoice();
  const videos = v.videos.value;
  const focused = focus ? tiles.find((t) => t.key === focus) : undefined;
  const tileProps = (t: CallTile, avatar: number) => ({
    tile: t,
    video: tileVideo(t, videos),
    avatar,
    focused: t === focused,
    onToggleFocus: () => setFocus(t === focused ? null : t.key),
    onAudioMenu,
  });
  const guard = v.feedbackGuard.value && (
    <p class="call-stage__guard" role="status">
      <Icon name="micOff" size={16} /> Похоже на акустическую заводку — звук приглушён. Наденьте наушники или отключите микрофон на одном из устройств.
    </p>
  );
  if (focused) {
    return (
      <div class="call-stage call-stage--focus" data-testid="call-stage">
        {guard}
        <div class="call-stage__focus">
          <Tile key={focused.key} {...tileProps(focused, narrow ? FOCUS_AVATAR.narrow : FOCUS_AVATAR.wide)} />
        </div>
        <div class="call-stage__strip">
          {tiles.filter((t) => t !== focused).map((t) => (
            <Tile key={t.key} {...tileProps(t, FOCUS_AVATAR.strip)} />
          ))}
        </div>
      </div>
    );
  }
  const g = galleryLayout(tiles.length, narrow);
  return (
    <div class="call-stage" data-testid="call-stage">
      {guard}
      <div
        class="call-stage__grid"
        data-columns={g.columns}
        style={{ gridTemplateColumns: `repeat(${g.columns}, minmax(0, ${g.columnWidth}px))`, gridTemplateRows: `repeat(${g.rows}, minmax(0, ${g.rowHeight}px))` }}
      >
        {tiles.map((t) => (
          <Tile key={t.key} {...tileProps(t, g.avatar)} />
        ))}
      </div>
    </div>
  );
}
