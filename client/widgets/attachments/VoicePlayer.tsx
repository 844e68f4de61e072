import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { analyseAudio } from './audioDecoder';
import { fetchBytes as browserFetch, type FetchBytes } from './fileCrypto';
import { AttachmentIcon } from './icons';
import { BAR_COUNT, clockText, isBarPlayed, placeholderBars } from './waveform';

export interface VoicePlayerProps {
  /** A playable source: a resolved service URL or a local object. */
  src: string;
  fetchBytes?: FetchBytes;
}

/** A voice message: play/pause, a waveform to seek on, and the time. */
export function VoicePlayer({ src, fetchBytes = browserFetch }: VoicePlayerProps) {
  const audio = useRef<HTMLAudioElement>(null);
  const placeholder = useMemo(() => placeholderBars(src), [src]);
  const [bars, setBars] = useState<number[]>(placeholder);
  const [duration, setDuration] = useState(0);
  const [position, setPosition] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [moved, setMoved] = useState(false);

  useEffect(() => {
    let live = true;
    setBars(placeholder);
    setDuration(0);
    setPosition(0);
    setMoved(false);
    analyseAudio(src, fetchBytes).then(
      (a) => {
        if (!live) return;
        setBars(a.bars);
        if (Number.isFinite(a.duration) && a.duration > 0) setDuration(a.duration);
      },
      () => undefined, // the placeholder bars stay
    );
    return () => {
      live = false;
    };
  }, [src]);

  const el = () => audio.current;
  const known = () => {
    const media = el()?.duration ?? 0;
    return duration > 0 ? duration : Number.isFinite(media) && media > 0 ? media : 0;
  };
  const total = known();
  const fraction = total > 0 ? Math.min(1, position / total) : 0;

  const toggle = () => {
    const a = el();
    if (!a) return;
    if (a.paused) void a.play().catch(() => setPlaying(false));
    else a.pause();
  };

  const seek = (e: MouseEvent) => {
    const a = el();
    const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
    const t = known();
    if (!a || box.width <= 0 || t <= 0) return;
    const at = Math.min(1, Math.max(0, (e.clientX - box.left) / box.width)) * t;
    a.currentTime = at;
    setPosition(at);
    setMoved(true);
  };

  return (
    <div class="voice" data-testid="voice-player">
      <audio
        ref={audio}
        src={src}
        preload="metadata"
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onTimeUpdate={(e) => setPosition(e.currentTarget.currentTime)}
        onLoadedMetadata={(e) => {
          const d = e.currentTarget.duration;
          if (duration <= 0 && Number.isFinite(d) && d > 0) setDuration(d);
        }}
        onEnded={(e) => {
          e.currentTarget.currentTime = 0;
          setPosition(0);
          setMoved(false);
          setPlaying(false);
        }}
      />
      <button type="button" class="voice__toggle" aria-label={playing ? 'Пауза' : 'Воспроизвести'} title={playing ? 'Пауза' : 'Воспроизвести'} onClick={toggle}>
        <AttachmentIcon name={playing ? 'pause' : 'play'} size={16} />
      </button>
      <div class="voice__wave" onClick={seek} role="presentation">
        {bars.slice(0, BAR_COUNT).map((h, i) => (
          <span key={i} class={isBarPlayed(i, fraction) ? 'voice__bar voice__bar--played' : 'voice__bar'} style={{ height: `${Math.round(h * 100)}%` }} />
        ))}
      </div>
      <span class="voice__time">{clockText(playing || moved ? position : total)}</span>
    </div>
  );
}
