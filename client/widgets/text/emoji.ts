import { EMOJI_CATEGORIES } from './emojiCatalogue';
import { remembered } from './remembered';

const SKIN = '[\\u{1F3FB}-\\u{1F3FF}]';
const EMOJI_SOURCE =
  '\\p{Regional_Indicator}{2}' +
  `|(?:\\p{Emoji_Presentation}\\uFE0F?|\\p{Extended_Pictographic}(?:\\uFE0F|${SKIN}))${SKIN}?(?:\\u200D\\p{Extended_Pictographic}\\uFE0F?${SKIN}?)*` +
  '|[0-9#*]\\uFE0F?\\u20E3';

/** A fresh global emoji pattern (a shared one would carry `lastIndex` between callers). */
export function emojiPattern(): RegExp {
  return new RegExp(EMOJI_SOURCE, 'gu');
}

// Built once: every short message asks whether it is emoji only. Shared safely because `match`, `replace` and
// `matchAll` with a global pattern start from the beginning (`matchAll` walks a copy), never from its `lastIndex`.
const EMOJI = emojiPattern();

export type EmojiPiece = { kind: 'text'; text: string } | { kind: 'emoji'; text: string };

// Every emoji holds a character from these ranges (pictographs from U+00A9 up, regional indicators and the
// U+1Fxxx planes by their high surrogates, a keycap's U+20E3). Text without any, most of a history, skips the
// costly Unicode-property pattern.
const MAYBE_EMOJI = /[\u00a9\u00ae\u203c-\u3299\u20e3\ud83c-\ud83f]/;

/** Splits plain text into runs of text and single emoji, in order. */
export function splitEmoji(text: string): EmojiPiece[] {
  if (!MAYBE_EMOJI.test(text)) return text ? [{ kind: 'text', text }] : [];
  const out: EmojiPiece[] = [];
  let at = 0;
  for (const m of text.matchAll(EMOJI)) {
    const start = m.index ?? 0;
    if (start > at) out.push({ kind: 'text', text: text.slice(at, start) });
    out.push({ kind: 'emoji', text: m[0] });
    at = start + m[0].length;
  }
  if (at < text.length) out.push({ kind: 'text', text: text.slice(at) });
  return out;
}

const stripVs = (s: string) => s.replace(/\uFE0F/g, '');

let catalogueForms: Map<string, string> | null = null;
function catalogueForm(emoji: string): string | undefined {
  if (!catalogueForms) {
    catalogueForms = new Map();
    for (const c of EMOJI_CATEGORIES) for (const e of c.emoji) catalogueForms.set(stripVs(e), e);
  }
  return catalogueForms.get(stripVs(emoji));
}

/** The image name of an emoji: the catalogue's form when it is a catalogue emoji, code points in 4+ hex digits. */
export function emojiCodepoints(emoji: string): string {
  const form = catalogueForm(emoji) ?? emoji;
  return Array.from(form, (ch) => ch.codePointAt(0)!.toString(16).padStart(4, '0')).join('-');
}

// A history repeats the same few emoji thousands of times: each name is worked out once.
export const emojiImagePath: (emoji: string) => string = remembered(4000, (emoji) => `/emoji/${emojiCodepoints(emoji)}.png`);

const EMOJI_ONLY_MAX_UNITS = 24;
const EMOJI_ONLY_MAX_COUNT = 6;

/** A short text made of 1 to 6 emoji and white space only: drawn large in a compact bubble. */
export function isEmojiOnly(text: string): boolean {
  const t = text.trim();
  if (!t || t.length > EMOJI_ONLY_MAX_UNITS) return false;
  const found = t.match(EMOJI) ?? [];
  if (found.length < 1 || found.length > EMOJI_ONLY_MAX_COUNT) return false;
  return t.replace(EMOJI, '').trim() === '';
}
