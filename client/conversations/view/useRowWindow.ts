import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { ChatMessage } from './messageRules';
import type { ListChange } from './useConversation';

/** More older messages than this going in front at once are drawn as the list is scrolled up, not all at once. */
export const DRAW_AT_ONCE = 200;
/** How many more older rows are drawn each time the list nears its top. */
export const DRAW_STEP = 200;

/** The newest rows drawn before the first paint of a conversation: more than a tall window shows. */
export function firstScreenRows(): number {
  const tall = typeof window === 'undefined' ? 900 : window.innerHeight;
  return Math.max(12, Math.ceil(tall / 40));
}

/**
 * Which loaded messages the list draws. A whole history put in front at once (thousands of rows) would block the
 * window while it is drawn; those rows are drawn a step at a time as the user scrolls up, or at once down to a
 * message the user jumps to. The first page is drawn a screenful first: when the whole page comes at once the rest
 * is drawn in the frame after, and when the rest comes later (`rest`) it waits like a long stretch of older history.
 * The scroll rules see a step drawn as older history going in front.
 */
export function useRowWindow<M extends ChatMessage>(messages: M[], lastChange: ListChange) {
  /** The oldest message drawn; null draws them all. Kept in a ref: it follows the list during rendering. */
  const from = useRef<string | null>(null);
  const [, redraw] = useState(0);
  const seen = useRef<{ messages: M[]; from: string | null }>({ messages, from: null });

  /** The cut made for the first paint, drawn away right after it. */
  const firstCut = useRef<string | null>(null);

  const before = seen.current.messages;
  if (before !== messages && lastChange === 'initial' && before.length === 0 && from.current === null) {
    // The first page is drawn a screenful first: the rows above the view wait for the frame after.
    const screenful = firstScreenRows();
    if (messages.length > screenful) from.current = firstCut.current = messages[messages.length - screenful]!.id;
  }
  const waits =
    (lastChange === 'older' && messages.length - before.length > DRAW_AT_ONCE) ||
    // The rest of the first page waits above the screenful until the list nears its top (or does not fill the view):
    // drawn right after the first paint, its rows stood between that paint and the next frame.
    lastChange === 'rest';
  if (before !== messages && waits && before.length > 0) {
    // Rows already drawn stay drawn; the new older ones wait.
    if (from.current === null || !messages.some((m) => m.id === from.current)) from.current = before[0]!.id;
  }
  const oldest = from.current;

  const start = useMemo(() => {
    if (oldest === null) return 0;
    const at = messages.findIndex((m) => m.id === oldest);
    return at < 0 ? 0 : at;
  }, [messages, oldest]);
  const rows = useMemo(() => (start === 0 ? messages : messages.slice(start)), [messages, start]);

  // Drawing more of what is loaded is older history going in front, as far as scrolling is concerned; so is the rest
  // of the first page.
  const change: ListChange = (before === messages && seen.current.from !== oldest) || lastChange === 'rest' ? 'older' : lastChange;
  seen.current = { messages, from: oldest };

  // Effects run once the frame is drawn: then the rest of the first page goes in front of the screenful.
  useEffect(() => {
    if (firstCut.current === null || oldest !== firstCut.current) return;
    firstCut.current = null;
    from.current = null;
    redraw((n) => n + 1);
  }, [oldest]);

  /** Draws the next step of older rows; false when every loaded message is drawn already. */
  const drawOlder = useCallback((): boolean => {
    if (start === 0) return false;
    // Once every loaded row is drawn, older pages that come next are drawn as they come.
    const at = Math.max(0, start - DRAW_STEP);
    from.current = at === 0 ? null : messages[at]!.id;
    redraw((n) => n + 1);
    return true;
  }, [messages, start]);

  /** Draws every row down to this message; false when it is not loaded. */
  const drawDownTo = useCallback(
    (id: string): boolean => {
      const at = messages.findIndex((m) => m.id === id);
      if (at < 0) return false;
      if (at < start) {
        from.current = at === 0 ? null : messages[at]!.id;
        redraw((n) => n + 1);
      }
      return true;
    },
    [messages, start],
  );

  return { rows, change, drawOlder, drawDownTo };
}
