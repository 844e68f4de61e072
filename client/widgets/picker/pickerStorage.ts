import type { KeyValueStore } from '../../core/platform/keyValueStore';
import type { GifItem, GifKind } from './gifTypes';

export type PickerKind = GifKind | 'emoji';

export const FAVOURITES_LIMIT = 100;
export const FREQUENCY_LIMIT: Record<PickerKind, number> = { gifs: 60, stickers: 60, emoji: 48 };

export const favouritesKey = (kind: GifKind, userId: string) => `smk:media:fav:${kind}:${userId}`;
export const frequencyKey = (kind: PickerKind, userId: string) => `smk:media:freq:${kind}:${userId}`;

export interface FrequencyEntry<T> {
  item: T;
  n: number;
  t: number;
}

function readList(store: KeyValueStore, key: string): unknown[] {
  try {
    const v = JSON.parse(store.get(key) ?? '[]') as unknown;
    return Array.isArray(v) ? v : [];
  } catch {
    return [];
  }
}

const isGifItem = (v: unknown): v is GifItem => !!v && typeof v === 'object' && typeof (v as GifItem).id === 'string' && typeof (v as GifItem).url === 'string';

/** Favourites and choice counts of the picker, per user, in the persistent store; unreadable data counts as none. */
export function pickerStorage(store: KeyValueStore, userId: string, now: () => number = Date.now) {
  function frequency<T>(kind: PickerKind): Array<FrequencyEntry<T>> {
    const valid = (e: unknown) => {
      const o = e as FrequencyEntry<unknown>;
      if (!o || typeof o !== 'object' || typeof o.n !== 'number' || typeof o.t !== 'number') return false;
      return kind === 'emoji' ? typeof o.item === 'string' && o.item !== '' : isGifItem(o.item);
    };
    return readList(store, frequencyKey(kind, userId)).filter(valid) as Array<FrequencyEntry<T>>;
  }

  return {
    favourites(kind: GifKind): GifItem[] {
      return readList(store, favouritesKey(kind, userId)).filter(isGifItem);
    },
    /** Present → removed; absent → put first. Returns the new list. */
    toggleFavourite(kind: GifKind, item: GifItem): GifItem[] {
      const list = this.favourites(kind);
      const next = list.some((f) => f.id === item.id) ? list.filter((f) => f.id !== item.id) : [item, ...list].slice(0, FAVOURITES_LIMIT);
      store.set(favouritesKey(kind, userId), JSON.stringify(next));
      return next;
    },
    /** One more choice of the item: counted, then the list ordered by count and recency and cut. */
    count(kind: PickerKind, item: GifItem | string): void {
      const same = (e: FrequencyEntry<GifItem | string>) =>
        typeof item === 'string' ? e.item === item : typeof e.item !== 'string' && e.item.id === item.id;
      const list = frequency<GifItem | string>(kind);
      const t = now();
      const found = list.find(same);
      if (found) {
        found.n += 1;
        found.t = t;
      } else {
        list.push({ item, n: 1, t });
      }
      list.sort((a, b) => b.n - a.n || b.t - a.t);
      store.set(frequencyKey(kind, userId), JSON.stringify(list.slice(0, FREQUENCY_LIMIT[kind])));
    },
    mostUsedEmoji(limit = 24): string[] {
      return frequency<string>('emoji').slice(0, limit).map((e) => e.item);
    },
    /** The most chosen items of a kind, leaving out favourites. */
    mostUsed(kind: GifKind, limit = 12): GifItem[] {
      const fav = new Set(this.favourites(kind).map((f) => f.id));
      return frequency<GifItem>(kind)
        .filter((e) => !fav.has(e.item.id))
        .slice(0, limit)
        .map((e) => e.item);
    },
  };
}

export type PickerStorage = ReturnType<typeof pickerStorage>;

// The moment of the last GIF or sticker choice or picker close: the click that follows must not act on a bubble.
let lastPickerMoment = -Infinity;
export const PICKER_GRACE_MS = 450;

export function markPickerMoment(at: number = Date.now()): void {
  lastPickerMoment = at;
}

export function pickedRecently(at: number = Date.now()): boolean {
  return at - lastPickerMoment < PICKER_GRACE_MS;
}
