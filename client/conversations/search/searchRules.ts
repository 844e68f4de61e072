import type { ChatMessage } from '../view/messageRules';
import { parseTime } from '../../ui/dates';

/** The shortest query that is searched; shorter ones only show the hint. */
export const MIN_QUERY = 2;

export const SEARCH_TEXTS = {
  button: 'Поиск по сообщениям',
  close: 'Закрыть поиск',
  placeholder: (name: string) => `Поиск по переписке с ${name}`,
  hint: 'Введите хотя бы 2 символа для поиска по всей истории',
  scanning: 'Проверяем всю переписку на этом устройстве…',
  scanTitle: 'История расшифровывается только на этом устройстве',
  failed: 'Не удалось проверить всю историю',
  retry: 'Повторить',
  found: (n: number) => `Найдено: ${n}`,
  local: ' поиск выполнен локально',
  none: 'Ничего не найдено',
};

/** The query as it is matched: trimmed and lower-cased with Russian case rules. */
export function normalizeQuery(raw: string): string {
  return raw.trim().toLocaleLowerCase('ru');
}

/** Lower-cased texts by message: a whole history is thousands of them, matched again at every new query. */
const lowered = new WeakMap<object, string>();

/**
 * What a message is searched by: its text, a line break and its attachment name. Russian has no case rules of its
 * own beyond the default ones, so the plain lower-casing gives the same text several times faster.
 */
export function searchableText(m: Pick<ChatMessage, 'content' | 'attachmentName'>): string {
  const known = lowered.get(m);
  if (known !== undefined) return known;
  const text = `${m.content ?? ''}\n${m.attachmentName ?? ''}`.toLowerCase();
  lowered.set(m, text);
  return text;
}

/** The loaded messages that match, newest first; deleted ones never do. */
export function findMatches<M extends ChatMessage>(messages: M[], query: string): M[] {
  if (query.length < MIN_QUERY) return [];
  const out = messages.filter((m) => !m.deletedAt && searchableText(m).includes(query));
  return out.sort((a, b) => (parseTime(b.createdAt) ?? 0) - (parseTime(a.createdAt) ?? 0));
}

export interface TextPiece {
  text: string;
  match: boolean;
}

/**
 * Splits a text into plain and matching pieces. Lower-casing can change the length of a few characters, so the
 * search runs character by character over the lower-cased form of each and maps positions back to the original.
 */
export function highlightPieces(text: string, query: string): TextPiece[] {
  if (!query) return [{ text, match: false }];
  const chars = Array.from(text);
  const lowered = chars.map((c) => c.toLocaleLowerCase('ru'));
  // Start offset of each original character inside the joined lower-cased string.
  const starts: number[] = [];
  let joined = '';
  for (const l of lowered) {
    starts.push(joined.length);
    joined += l;
  }
  const pieces: TextPiece[] = [];
  let plainFrom = 0;
  let at = joined.indexOf(query);
  while (at !== -1) {
    const first = starts.findIndex((s, i) => s <= at && at < s + lowered[i]!.length);
    const endOffset = at + query.length;
    let last = first;
    while (last < chars.length && starts[last]! < endOffset) last++;
    if (first > plainFrom) pieces.push({ text: chars.slice(plainFrom, first).join(''), match: false });
    pieces.push({ text: chars.slice(first, last).join(''), match: true });
    plainFrom = last;
    at = joined.indexOf(query, starts[last] ?? joined.length);
  }
  if (plainFrom < chars.length) pieces.push({ text: chars.slice(plainFrom).join(''), match: false });
  return pieces.length ? pieces : [{ text, match: false }];
}
