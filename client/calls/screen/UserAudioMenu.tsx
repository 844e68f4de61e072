import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { Icon } from '../../ui/icons/Icon';
import { useVoice } from '../voiceContext';
import { clampMenu } from './callLayout';
import { VolumeSlider } from './VolumeSlider';

export interface AudioMenuTarget {
  username: string;
  name: string;
  x: number;
  y: number;
}

/** The per-user audio menu's target and the handler that opens it at the pointer (for a right-click). */
export function useAudioMenu() {
  const [target, setTarget] = useState<AudioMenuTarget | null>(null);
  const openAt = useCallback((e: MouseEvent, username: string, name: string) => {
    e.preventDefault();
    e.stopPropagation();
    setTarget({ username, name, x: e.clientX, y: e.clientY });
  }, []);
  const close = useCallback(() => setTarget(null), []);
  return { target, openAt, close };
}

/** One remote user's playback volume (0–200 %) and "mute for me", at the pointer and kept inside the window. */
export function UserAudioMenu({ target, onClose }: { target: AudioMenuTarget; onClose: () => void }) {
  const v = useVoice();
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: target.x, top: target.y });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setPos(clampMenu(target.x, target.y, { width: el.offsetWidth, height: el.offsetHeight }, { width: window.innerWidth, height: window.innerHeight }));
  }, [target.x, target.y]);
  useEffect(() => {
    const outside = (e: Event) => {
      if (ref.current && !ref.current.contains(e.target as Node)) onClose();
    };
    const key = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    document.addEventListener('mousedown', outside, true);
    document.addEventListener('contextmenu', outside, true);
    document.addEventListener('keydown', key);
    return () => {
      document.removeEventListener('mousedown', outside, true);
      document.removeEventListener('contextmenu', outside, true);
      document.removeEventListener('keydown', key);
    };
  }, [onClose]);
  const mutedForMe = v.mutedUsers.value.has(target.username);
  return (
    <div
      ref={ref}
      class={mutedForMe ? 'audio-menu audio-menu--muted' : 'audio-menu'}
      role="dialog"
      aria-label={`Звук: ${target.name}`}
      data-testid="user-audio-menu"
      style={{ left: `${pos.left}px`, top: `${pos.top}px` }}
    >
      <div class="audio-menu__name">{target.name}</div>
      <label class="audio-menu__row">
        <Icon name={mutedForMe ? 'speakerOff' : 'speaker'} size={18} />
        <VolumeSlider username={target.username} name={target.name} valueClass="audio-menu__value" />
      </label>
      <button type="button" class="btn btn--ghost audio-menu__toggle" onClick={() => v.setUserMuted(target.username, !mutedForMe)}>
        {mutedForMe ? 'Включить звук' : 'Заглушить для меня'}
      </button>
    </div>
  );
}
