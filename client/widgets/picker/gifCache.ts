import type { KeyValueStore } from '../../core/platform/keyValueStore';
import type { GifKind, GifPage } from './gifTypes';

export const FRESH_MS = 10 * 60 * 1000;
export const STALE_MS = 6 * 60 * 60 * 1000;
export const MAX_ENTRIES = 80;

export const trendingKey = (kind: GifKind) => `smk:media:trending:v1:${kind}`;

interface Entry {
  data: GifPage;
  freshUntil: number;
  staleUntil: number;
}

export interface GifCacheDeps {
  search: (query: string, page: number, kind: GifKind) => Promise<GifPage>;
  /** The short-lived store that keeps the first trending page for the session. */
  session: KeyValueStore;
  now?: () => number;
}

function readStored(raw: string | null): Entry | null {
  if (!raw) return null;
  try {
    const e = JSON.parse(raw) as Partial<Entry>;
    const d = e?.data as Partial<GifPage> | undefined;
    if (typeof e.freshUntil !== 'number' || typeof e.staleUntil !== 'number' || !d || !Array.isArray(d.items) || typeof d.hasNext !== 'boolean') return null;
    return { data: { items: d.items, hasNext: d.hasNext }, freshUntil: e.freshUntil, staleUntil: e.staleUntil };
  } catch {
    return null;
  }
}

/**
 * GIF search results by kind, query and page: fresh ones used as they are, stale ones shown while a refresh
 * runs, overlapping requests for one key sharing one request.
 */
export function createGifCache(deps: GifCacheDeps) {
  const now = deps.now ?? Date.now;
  const entries = new Map<string, Entry>();
  const running = new Map<string, Promise<GifPage>>();

  const keyOf = (kind: GifKind, query: string, page: number) => `${kind}|${query.trim().toLowerCase()}|${page}`;
  const isTrending = (query: string, page: number) => query.trim() === '' && page === 1;

  function remember(key: string, kind: GifKind, query: string, page: number, data: GifPage): void {
    const t = now();
    const entry = { data, freshUntil: t + FRESH_MS, staleUntil: t + STALE_MS };
    if (!entries.has(key) && entries.size >= MAX_ENTRIES) entries.delete(entries.keys().next().value!);
    entries.set(key, entry);
    if (isTrending(query, page)) deps.session.set(trendingKey(kind), JSON.stringify(entry));
  }

  function fetchInto(key: string, kind: GifKind, query: string, page: number): Promise<GifPage> {
    let p = running.get(key);
    if (!p) {
      p = deps.search(query.trim(), page, kind).then((data) => {
        remember(key, kind, query, page, data);
        return data;
      });
      const done = () => running.delete(key);
      p.then(done, done);
      running.set(key, p);
    }
    return p;
  }

  function lookup(key: string, kind: GifKind, query: string, page: number): Entry | null {
    const held = entries.get(key);
    if (held) return held;
    if (!isTrending(query, page)) return null;
    const stored = readStored(deps.session.get(trendingKey(kind)));
    if (stored && stored.staleUntil > now()) {
      if (entries.size >= MAX_ENTRIES) entries.delete(entries.keys().next().value!);
      entries.set(key, stored);
      return stored;
    }
    return null;
  }

  return {
    get(kind: GifKind, query: string, page: number): Promise<GifPage> {
      const key = keyOf(kind, query, page);
      const entry = lookup(key, kind, query, page);
      const t = now();
      if (entry && t < entry.freshUntil) return Promise.resolve(entry.data);
      if (entry && t < entry.staleUntil) {
        // Shown at once; the refresh lands in the cache for the next look, its failure is not the caller's.
        fetchInto(key, kind, query, page).catch(() => undefined);
        return Promise.resolve(entry.data);
      }
      return fetchInto(key, kind, query, page);
    },
    size: () => entries.size,
  };
}

export type GifCache = ReturnType<typeof createGifCache>;
