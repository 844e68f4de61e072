import { useEffect, useRef, useState } from 'preact/hooks';
import { paddedDayAndShortMonth, parseTime } from '../../ui/dates';
import { ImageViewer, VideoViewer } from '../../widgets/media/ImageViewer';
import { fetchBytes as browserFetch, openEncrypted, type FetchBytes } from '../../widgets/attachments/fileCrypto';
import { AttachmentIcon } from '../../widgets/attachments/icons';
import { fileSizeText } from '../../ui/fileSize';
import { StoredFileLink } from '../../widgets/attachments/StoredFileLink';
import { isInlineMedia } from '../../widgets/attachments/kinds';
import { AttachmentPicture } from '../../widgets/attachments/AttachmentPicture';
import { useAttachmentSource } from '../../widgets/attachments/useAttachmentSource';
import { VoicePlayer } from '../../widgets/attachments/VoicePlayer';
import {
  EMPTY_TEXTS,
  TAB_TITLES,
  materialsTabs,
  mergeMaterials,
  tabScrollRoom,
  tabScrollStep,
  type MaterialMessage,
  type MaterialsTab,
  type MediaEntry,
} from './materials';
import './materials.css';
import { displayNameOf } from '../../ui/displayName';

export interface MaterialsPanelProps {
  /** `dm:` + the peer id, or `group:` + the group id. */
  conversationKey: string;
  /** The messages the screen has loaded (already opened when they were sealed). */
  messages: readonly MaterialMessage[];
  /** Every message of the whole history (opened likewise); rejects with a reason when it cannot. */
  loadAll: () => Promise<MaterialMessage[]>;
  resolveUrl: (path: string) => string;
  fetchBytes?: FetchBytes;
}

const TABS: MaterialsTab[] = ['media', 'voice', 'files', 'links'];

function caption(m: MaterialMessage): string {
  const who = displayNameOf(m.sender);
  const at = parseTime(m.createdAt);
  const date = at === null ? '' : paddedDayAndShortMonth(new Date(at));
  return [who, date].filter(Boolean).join(' · ');
}

/** The conversation's pictures, videos, voice messages, files and links, gathered from its whole history. */
export function MaterialsPanel({ conversationKey, messages, loadAll, resolveUrl, fetchBytes = browserFetch }: MaterialsPanelProps) {
  const [items, setItems] = useState<MaterialMessage[]>(() => mergeMaterials([], messages));
  const [tab, setTab] = useState<MaterialsTab>('media');
  const [loading, setLoading] = useState(false);
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const loadRef = useRef(loadAll);
  loadRef.current = loadAll;

  useEffect(() => {
    setItems(mergeMaterials([], messages));
    setTab('media');
  }, [conversationKey]);

  useEffect(() => {
    setItems((cur) => mergeMaterials(cur, messages));
  }, [messages]);

  useEffect(() => {
    let live = true;
    setLoading(true);
    setFailed(false);
    loadRef.current().then(
      (all) => {
        if (!live) return;
        setItems((cur) => mergeMaterials(cur, all));
        setLoading(false);
      },
      () => {
        if (!live) return;
        setLoading(false);
        setFailed(true);
      },
    );
    return () => {
      live = false;
    };
  }, [conversationKey, attempt]);

  const tabs = materialsTabs(items);
  const count: Record<MaterialsTab, number> = {
    media: tabs.media.length,
    voice: tabs.voice.length,
    files: tabs.files.length,
    links: tabs.links.length,
  };

  return (
    <section class="materials" aria-label="Материалы чата" data-testid="materials">
      <h3 class="materials__title">Материалы чата</h3>
      <TabRow current={tab} count={count} onPick={setTab} />
      {loading && <div class="materials__note">Загружаем всю историю…</div>}
      {failed && (
        <div class="materials__note materials__note--error">
          Не удалось загрузить всю историю материалов{' '}
          <button type="button" class="link-button" onClick={() => setAttempt((a) => a + 1)}>
            Повторить
          </button>
        </div>
      )}
      <div class="materials__body" role="tabpanel" data-testid={`materials-panel-${tab}`}>
        {!loading && count[tab] === 0 && <div class="materials__empty">{EMPTY_TEXTS[tab]}</div>}
        {tab === 'media' && (
          <div class="materials__grid">
            {tabs.media.map((e) => (
              <MediaTile key={e.key} entry={e} resolveUrl={resolveUrl} fetchBytes={fetchBytes} />
            ))}
          </div>
        )}
        {tab === 'voice' &&
          tabs.voice.map((m) => <VoiceCard key={m.id} message={m} resolveUrl={resolveUrl} fetchBytes={fetchBytes} />)}
        {tab === 'files' &&
          tabs.files.map((m) => <FileCard key={m.id} message={m} resolveUrl={resolveUrl} fetchBytes={fetchBytes} />)}
        {tab === 'links' &&
          tabs.links.map((l) => (
            <a key={l.key} class="materials__card materials__link" href={l.url} target="_blank" rel="noopener noreferrer" data-testid="materials-link">
              <span class="materials__card-icon">
                <AttachmentIcon name="link" />
              </span>
              <span class="materials__card-body">
                <b>{l.host}</b>
                <span class="materials__url">{l.url}</span>
                <small>{caption(l.message)}</small>
              </span>
            </a>
          ))}
      </div>
    </section>
  );
}

function TabRow({ current, count, onPick }: { current: MaterialsTab; count: Record<MaterialsTab, number>; onPick: (t: MaterialsTab) => void }) {
  const row = useRef<HTMLDivElement>(null);
  const [room, setRoom] = useState({ back: false, forward: false });
  const measure = () => {
    const r = row.current;
    if (r) setRoom(tabScrollRoom(r.scrollLeft, r.scrollWidth, r.clientWidth));
  };
  useEffect(() => {
    measure();
    const r = row.current;
    if (!r || typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(measure);
    watch.observe(r);
    return () => watch.disconnect();
  }, []);
  const scroll = (dir: 1 | -1) => {
    const r = row.current;
    if (r) r.scrollBy({ left: dir * tabScrollStep(r.clientWidth), behavior: 'smooth' });
  };
  return (
    <div class="materials__tabs-wrap">
      <button type="button" class="materials__arrow" aria-label="Показать предыдущие вкладки" disabled={!room.back} onClick={() => scroll(-1)}>
        <AttachmentIcon name="chevronLeft" size={16} />
      </button>
      <div class="materials__tabs" role="tablist" ref={row} onScroll={measure}>
        {TABS.map((t) => (
          <button
            key={t}
            type="button"
            role="tab"
            aria-selected={t === current}
            class={t === current ? 'materials__tab materials__tab--on' : 'materials__tab'}
            onClick={() => onPick(t)}
            data-count={count[t]}
          >
            {TAB_TITLES[t]} <span class="materials__count">{count[t]}</span>
          </button>
        ))}
      </div>
      <button type="button" class="materials__arrow" aria-label="Показать следующие вкладки" disabled={!room.forward} onClick={() => scroll(1)}>
        <AttachmentIcon name="chevronRight" size={16} />
      </button>
    </div>
  );
}

interface ItemProps {
  resolveUrl: (path: string) => string;
  fetchBytes: FetchBytes;
}

function MediaTile({ entry, resolveUrl, fetchBytes }: { entry: MediaEntry } & ItemProps) {
  const m = entry.message;
  const [open, setOpen] = useState(false);
  if (entry.source === 'gif') {
    return (
      <figure class="materials__tile" data-testid="materials-tile">
        <button type="button" class="materials__tile-open" onClick={() => setOpen(true)}>
          <img src={entry.url} alt={entry.label} loading="lazy" referrerpolicy="no-referrer" />
        </button>
        <figcaption>{caption(m)}</figcaption>
        {open && <ImageViewer src={entry.url} alt={entry.label} onClose={() => setOpen(false)} />}
      </figure>
    );
  }
  return <AttachmentTile entry={entry} resolveUrl={resolveUrl} fetchBytes={fetchBytes} />;
}

function AttachmentTile({ entry, resolveUrl, fetchBytes }: { entry: Extract<MediaEntry, { source: 'attachment' }> } & ItemProps) {
  const m = entry.message;
  const source = useAttachmentSource(resolveUrl(m.attachmentUrl!), m.fileKey, m.attachmentType || guessType(entry.kind), fetchBytes);
  const [open, setOpen] = useState(false);
  const alt = m.attachmentName || (entry.kind === 'video' ? 'Видео' : 'Изображение');
  return (
    <figure class="materials__tile" data-testid="materials-tile">
      {source.state === 'decrypting' && <div class="materials__tile-note">Расшифровка…</div>}
      {source.state === 'failed' && <div class="materials__tile-note materials__note--error">Не удалось открыть вложение</div>}
      {(source.state === 'ready' || source.state === 'picture') && (
        <button type="button" class="materials__tile-open" onClick={() => setOpen(true)} aria-label={alt}>
          {entry.kind === 'video' && source.state === 'ready' ? (
            <>
              <video src={source.src} muted preload="metadata" playsInline />
              <span class="materials__play" aria-hidden="true">
                <AttachmentIcon name="play" size={22} />
              </span>
            </>
          ) : (
            <AttachmentPicture src={source.state === 'ready' ? source.src : null} shown={source.shown} alt={alt} />
          )}
        </button>
      )}
      <figcaption>{caption(m)}</figcaption>
      {open && source.state === 'ready' &&
        (entry.kind === 'video' ? (
          <VideoViewer src={source.src} onClose={() => setOpen(false)} />
        ) : (
          <ImageViewer src={source.src} alt={alt} onClose={() => setOpen(false)} />
        ))}
    </figure>
  );
}

// A file recognised by its extension alone still needs a media type for its local copy.
const guessType = (kind: 'image' | 'video') => (kind === 'video' ? 'video/mp4' : 'image/png');

function VoiceCard({ message: m, resolveUrl, fetchBytes }: { message: MaterialMessage } & ItemProps) {
  const source = useAttachmentSource(resolveUrl(m.attachmentUrl!), m.fileKey, m.attachmentType || 'audio/ogg', fetchBytes);
  return (
    <div class="materials__card materials__voice" data-testid="materials-voice">
      <span class="materials__card-icon">
        <AttachmentIcon name="mic" />
      </span>
      <span class="materials__card-body">
        <b>Голосовое сообщение</b>
        <small>{caption(m)}</small>
        {source.state === 'decrypting' && <span class="materials__tile-note">Расшифровка…</span>}
        {source.state === 'failed' && <span class="materials__note--error">Не удалось открыть голосовое</span>}
        {source.state === 'ready' && <VoicePlayer src={source.src} fetchBytes={fetchBytes} />}
      </span>
    </div>
  );
}

function FileCard({ message: m, resolveUrl, fetchBytes }: { message: MaterialMessage } & ItemProps) {
  const [state, setState] = useState<'idle' | 'decrypting' | 'failed'>('idle');
  const name = m.attachmentName || 'Файл';
  const details = [m.attachmentType || 'Файл', m.attachmentSize != null ? fileSizeText(m.attachmentSize) : ''].filter(Boolean).join(' · ');
  const url = resolveUrl(m.attachmentUrl!);
  const body = (
    <>
      <span class="materials__card-icon">
        <AttachmentIcon name="file" />
      </span>
      <span class="materials__card-body">
        <b>{name}</b>
        <span class="materials__meta">{details}</span>
        <small>{caption(m)}</small>
        {state === 'decrypting' && <span class="materials__tile-note">Расшифровка…</span>}
        {state === 'failed' && <span class="materials__note--error">Не удалось открыть файл</span>}
      </span>
      <AttachmentIcon name="download" />
    </>
  );
  if (!m.fileKey) {
    return (
      <StoredFileLink class="materials__card materials__file" path={m.attachmentUrl!} href={url} testId="materials-file">
        {body}
      </StoredFileLink>
    );
  }
  // An encrypted file is decrypted on demand and saved under its name, never opened as a page.
  const save = async () => {
    setState('decrypting');
    try {
      const type = isInlineMedia(m.attachmentType) ? m.attachmentType! : 'application/octet-stream';
      const blob = await openEncrypted(url, m.fileKey!, type, fetchBytes);
      const local = URL.createObjectURL(blob);
      const a = document.createElement('a');
      a.href = local;
      a.download = name;
      document.body.append(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(local), 60_000);
      setState('idle');
    } catch {
      setState('failed');
    }
  };
  return (
    <button type="button" class="materials__card materials__file" onClick={() => void save()} data-testid="materials-file">
      {body}
    </button>
  );
}
