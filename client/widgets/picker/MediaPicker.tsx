import { useContext, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { persistentStore, sessionStore, type KeyValueStore } from '../../core/platform/keyValueStore';
import { ShellContext } from '../../core/appContext';
import { useNarrow } from '../../ui/useMediaQuery';
import { EmojiImage } from '../text/EmojiText';
import { EMOJI_CATEGORIES } from '../text/emojiCatalogue';
import { asStickerUrl } from '../text/gifMedia';
import { createGifCache, type GifCache } from './gifCache';
import { readGifPage, type GifItem, type GifKind, type GifPage } from './gifTypes';
import { markPickerMoment, pickerStorage } from './pickerStorage';
import './picker.css';

export type PickerTab = 'emoji' | GifKind;

export interface ChosenMedia {
  url: string;
  title: string;
  width: number;
  height: number;
}

export interface PickerDeps {
  search: (query: string, page: number, kind: GifKind) => Promise<GifPage>;
  resolveUrl: (path: string) => string;
  storage: KeyValueStore;
  session: KeyValueStore;
}

export interface MediaPickerProps {
  tab: PickerTab;
  allowGifs: boolean;
  userId: string;
  onTab: (tab: PickerTab) => void;
  onEmoji: (emoji: string) => void;
  onMedia: (media: ChosenMedia) => void;
  onClose: () => void;
  deps?: Partial<PickerDeps>;
}

const SEARCH_PAUSE_MS = 350;
const LOAD_MORE_PX = 200;
const TABS: Array<[PickerTab, string]> = [
  ['emoji', 'Эмодзи'],
  ['gifs', 'GIF'],
  ['stickers', 'Стикеры'],
];

// One cache for every picker of the session; its requests go through whichever picker asked last.
let sharedCache: { session: KeyValueStore; cache: GifCache } | null = null;
let currentSearch: PickerDeps['search'] = () => Promise.reject(new Error('Не удалось загрузить'));
function cacheFor(session: KeyValueStore): GifCache {
  if (!sharedCache || sharedCache.session !== session) {
    sharedCache = { session, cache: createGifCache({ session, search: (q, p, k) => currentSearch(q, p, k) }) };
  }
  return sharedCache.cache;
}

function usePickerDeps(given?: Partial<PickerDeps>): PickerDeps {
  const shell = useContext(ShellContext);
  const fromShell: PickerDeps = {
    search: async (q, page, kind) => readGifPage(await shell!.api.searchGifs(q, page, kind, shell!.token)),
    resolveUrl: shell ? shell.resolveUrl : (p) => p,
    storage: persistentStore,
    session: sessionStore,
  };
  return { ...fromShell, ...(given ?? {}) };
}

const hideKeyboardOutside = (root: HTMLElement | null) => {
  const active = document.activeElement as HTMLElement | null;
  if (active && active !== document.body && !root?.contains(active)) active.blur();
};

/** The composer's picker: emoji, GIF and sticker tabs with favourites, most used and search. */
export function MediaPicker(props: MediaPickerProps) {
  const deps = usePickerDeps(props.deps);
  currentSearch = deps.search;
  const cache = cacheFor(deps.session);
  const storage = useMemo(() => pickerStorage(deps.storage, props.userId), [deps.storage, props.userId]);
  const root = useRef<HTMLDivElement>(null);
  const narrow = useNarrow();
  const close = useRef(props.onClose);
  close.current = props.onClose;
  const tab = !props.allowGifs && props.tab !== 'emoji' ? 'emoji' : props.tab;

  useEffect(() => {
    if (props.allowGifs) {
      cache.get('gifs', '', 1).catch(() => undefined);
      cache.get('stickers', '', 1).catch(() => undefined);
    }
    if (narrow) hideKeyboardOutside(root.current);
    const shut = () => {
      markPickerMoment();
      close.current();
    };
    const onPointer = (e: PointerEvent) => {
      const target = e.target as Element | null;
      if (!target || root.current?.contains(target)) return;
      if (target.closest?.('[data-picker-toggle]')) return;
      shut();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        shut();
      }
    };
    document.addEventListener('pointerdown', onPointer, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPointer, true);
      document.removeEventListener('keydown', onKey);
    };
  }, []);

  const switchTab = (next: PickerTab) => {
    if (next === tab) return;
    if (narrow) (document.activeElement as HTMLElement | null)?.blur();
    props.onTab(next);
  };

  return (
    <div class="picker" ref={root} data-testid="media-picker" role="dialog" aria-label="Эмодзи, GIF и стикеры">
      <div class="picker__tabs" role="tablist">
        {TABS.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            class={id === tab ? 'picker__tab picker__tab--on' : 'picker__tab'}
            aria-selected={id === tab}
            disabled={id !== 'emoji' && !props.allowGifs}
            onClick={() => switchTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
      {tab === 'emoji' ? (
        <EmojiTab
          mostUsed={storage.mostUsedEmoji(24)}
          resolveUrl={deps.resolveUrl}
          onChoose={(e) => {
            storage.count('emoji', e);
            props.onEmoji(e);
          }}
        />
      ) : (
        <GifTab
          key={tab}
          kind={tab}
          cache={cache}
          storage={storage}
          resolveUrl={deps.resolveUrl}
          autoFocus={!narrow}
          onChoose={(item) => {
            storage.count(tab, item);
            markPickerMoment();
            props.onMedia({ url: tab === 'stickers' ? asStickerUrl(item.url) : item.url, title: item.title, width: item.width, height: item.height });
          }}
        />
      )}
    </div>
  );
}

function EmojiButton({ emoji, resolveUrl, onChoose }: { emoji: string; resolveUrl: (p: string) => string; onChoose: (e: string) => void }) {
  return (
    <button type="button" class="picker__emoji" title={emoji} aria-label={emoji} onClick={() => onChoose(emoji)}>
      <EmojiImage emoji={emoji} resolveUrl={resolveUrl} />
    </button>
  );
}

function EmojiTab({ mostUsed, resolveUrl, onChoose }: { mostUsed: string[]; resolveUrl: (p: string) => string; onChoose: (e: string) => void }) {
  return (
    <div class="picker__scroll">
      {mostUsed.length > 0 && (
        <section class="picker__section" data-testid="picker-frequent">
          <h3>Часто используемые</h3>
          <div class="picker__emoji-grid">
            {mostUsed.map((e) => (
              <EmojiButton key={e} emoji={e} resolveUrl={resolveUrl} onChoose={onChoose} />
            ))}
          </div>
        </section>
      )}
      {EMOJI_CATEGORIES.map((c) => (
        <section key={c.name} class="picker__section">
          <h3>{c.name}</h3>
          <div class="picker__emoji-grid">
            {c.emoji.map((e, i) => (
              <EmojiButton key={`${i}:${e}`} emoji={e} resolveUrl={resolveUrl} onChoose={onChoose} />
            ))}
          </div>
        </section>
      ))}
    </div>
  );
}

interface GifTabProps {
  kind: GifKind;
  cache: GifCache;
  storage: ReturnType<typeof pickerStorage>;
  resolveUrl: (p: string) => string;
  autoFocus: boolean;
  onChoose: (item: GifItem) => void;
}

function GifTab({ kind, cache, storage, resolveUrl, autoFocus, onChoose }: GifTabProps) {
  const [query, setQuery] = useState('');
  const [items, setItems] = useState<GifItem[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState('');
  const [favourites, setFavourites] = useState(() => storage.favourites(kind));
  const paging = useRef({ page: 0, hasNext: false, lastEmpty: false, loading: false, seq: 0 });
  const input = useRef<HTMLInputElement>(null);

  const load = (page: number) => {
    const seq = ++paging.current.seq;
    paging.current.loading = true;
    setLoading(true);
    setError('');
    cache.get(kind, query, page).then(
      (answer) => {
        if (seq !== paging.current.seq) return;
        Object.assign(paging.current, { page, hasNext: answer.hasNext, lastEmpty: answer.items.length === 0, loading: false });
        setItems((cur) => (page === 1 ? answer.items : [...cur, ...answer.items]));
        setLoading(false);
      },
      (e: unknown) => {
        if (seq !== paging.current.seq) return;
        paging.current.loading = false;
        setError(e instanceof Error && e.message ? e.message : 'Не удалось загрузить');
        if (page === 1) setItems([]);
        setLoading(false);
      },
    );
  };

  useEffect(() => {
    if (query.trim() === '') {
      load(1);
      return;
    }
    const timer = setTimeout(() => load(1), SEARCH_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [query]);

  useEffect(() => {
    if (autoFocus) input.current?.focus();
  }, []);

  const onScroll = (e: Event) => {
    const el = e.currentTarget as HTMLElement;
    const p = paging.current;
    if (el.scrollHeight - el.scrollTop - el.clientHeight > LOAD_MORE_PX) return;
    if (!p.hasNext || p.lastEmpty || p.loading) return;
    load(p.page + 1);
  };

  const favIds = new Set(favourites.map((f) => f.id));
  const toggle = (item: GifItem) => setFavourites(storage.toggleFavourite(kind, item));
  const showSections = query.trim() === '';
  const shownFavourites = showSections ? favourites : [];
  const frequent = showSections ? storage.mostUsed(kind, 12) : [];
  const sections = shownFavourites.length > 0 || frequent.length > 0;
  const tile = (item: GifItem, eager: boolean, section: string) => (
    <GifTile key={`${section}:${item.id}`} item={item} eager={eager} favourite={favIds.has(item.id)} resolveUrl={resolveUrl} onChoose={onChoose} onStar={toggle} />
  );

  return (
    <div class="picker__gifs">
      <input
        ref={input}
        class="picker__search"
        type="search"
        placeholder={kind === 'gifs' ? 'Поиск гифок…' : 'Поиск стикеров…'}
        value={query}
        onInput={(e) => setQuery(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') e.preventDefault();
        }}
      />
      <div class="picker__scroll" onScroll={onScroll} data-testid="picker-results">
        {shownFavourites.length > 0 && (
          <section class="picker__section">
            <h3>Избранные</h3>
            <div class="picker__gif-grid">{shownFavourites.map((f, i) => tile(f, i < 4, 'fav'))}</div>
          </section>
        )}
        {frequent.length > 0 && (
          <section class="picker__section">
            <h3>Часто используемые</h3>
            <div class="picker__gif-grid">{frequent.map((f, i) => tile(f, shownFavourites.length === 0 && i < 4, 'freq'))}</div>
          </section>
        )}
        <section class="picker__section">
          {sections && <h3>Популярные</h3>}
          <div class="picker__gif-grid" data-testid="picker-gif-results">
            {items.map((item, i) => tile(item, !sections && i < 6, 'res'))}
          </div>
          {loading && <div class="picker__note">Загрузка…</div>}
          {!loading && error && <div class="picker__note picker__note--error">{error}</div>}
          {!loading && !error && items.length === 0 && !sections && <div class="picker__note">Ничего не нашлось</div>}
        </section>
      </div>
    </div>
  );
}

interface GifTileProps {
  item: GifItem;
  eager: boolean;
  favourite: boolean;
  resolveUrl: (p: string) => string;
  onChoose: (item: GifItem) => void;
  onStar: (item: GifItem) => void;
}

/** The preview image, retried through the service's proxy and then from the full media before giving up. */
function GifTile({ item, eager, favourite, resolveUrl, onChoose, onStar }: GifTileProps) {
  const sources = useMemo(() => {
    const list = [item.preview, resolveUrl(`/gifs/media?url=${encodeURIComponent(item.preview)}`)];
    if (item.url !== item.preview) list.push(item.url);
    return list;
  }, [item.id, item.preview, item.url]);
  const [stage, setStage] = useState(0);
  const failed = stage >= sources.length;
  return (
    <div class={failed ? 'picker__gif picker__gif--failed' : 'picker__gif'}>
      <button type="button" class="picker__gif-choose" title={item.title} aria-label={item.title || 'GIF'} onClick={() => onChoose(item)}>
        {failed ? (
          <span class="picker__gif-broken">{item.title}</span>
        ) : (
          <img
            src={sources[stage]}
            alt={item.title}
            loading={eager ? 'eager' : 'lazy'}
            {...(eager ? { fetchpriority: 'high' } : {})}
            referrerPolicy="no-referrer"
            draggable={false}
            onError={() => setStage((s) => s + 1)}
          />
        )}
      </button>
      <button
        type="button"
        class={favourite ? 'picker__star picker__star--on' : 'picker__star'}
        aria-label={favourite ? 'Убрать из избранного' : 'В избранное'}
        title={favourite ? 'Убрать из избранного' : 'В избранное'}
        onClick={() => onStar(item)}
      >
        {favourite ? '★' : '☆'}
      </button>
    </div>
  );
}
