import { isGifMedia, isStickerLink } from './gifMedia';

/** A lone GIF or sticker link reads as a word in lists; any other text is shown as it is (emoji as images). */
export function listPreview(text: string): { label: string } | { text: string } {
  const t = text.trim();
  if (t && !/\s/.test(t) && isGifMedia(t)) return { label: isStickerLink(t) ? 'Стикер' : 'GIF' };
  return { text };
}
