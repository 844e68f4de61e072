export type GifKind = 'gifs' | 'stickers';

/** One GIF search item as the service returns it. */
export interface GifItem {
  id: string;
  url: string;
  preview: string;
  title: string;
  width: number;
  height: number;
}

export interface GifPage {
  items: GifItem[];
  hasNext: boolean;
}

const isItem = (v: unknown): v is GifItem => {
  const o = v as Partial<GifItem> | null;
  return !!o && typeof o === 'object' && typeof o.id === 'string' && typeof o.url === 'string' && /^https?:\/\//i.test(o.url);
};

/** Keeps the usable items of an answer; a missing preview falls back to the full media. */
export function readGifPage(answer: unknown): GifPage {
  const o = (answer ?? {}) as { items?: unknown; hasNext?: unknown };
  const items = (Array.isArray(o.items) ? o.items : []).filter(isItem).map((i) => ({
    id: i.id,
    url: i.url,
    preview: typeof i.preview === 'string' && i.preview ? i.preview : i.url,
    title: typeof i.title === 'string' ? i.title : '',
    width: Number(i.width) || 0,
    height: Number(i.height) || 0,
  }));
  return { items, hasNext: o.hasNext === true };
}
