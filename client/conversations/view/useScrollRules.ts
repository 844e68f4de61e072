import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { ChatMessage } from './messageRules';
import type { ListChange } from './useConversation';

export const NEAR_END_PX = 160;
export const NEAR_TOP_PX = 120;
export const FILL_SLACK_PX = 40;
export const HOLD_MS = 5000;
export const SHORT_HOLD_MS = 1600;
const HOLD_STEPS_MS = [80, 180, 320, 520, 850, 1200];

export interface ScrollInput {
  messages: ChatMessage[];
  lastChange: ListChange;
  initialLoading: boolean;
  peerTyping: boolean;
  myId: string;
  narrow: boolean;
  loadOlder: () => void;
}

/**
 * The list's scrolling: to the end after the first load and for the user's own or nearby new messages, the
 * place kept when older history goes in front, the counter of unseen messages and the scroll-down button.
 */
export function useScrollRules({ messages, lastChange, initialLoading, peerTyping, myId, narrow, loadOlder }: ScrollInput) {
  const list = useRef<HTMLDivElement>(null);
  const [away, setAway] = useState(false);
  const awayRef = useRef(false);
  const [unseen, setUnseen] = useState(0);
  const before = useRef({ height: 0, top: 0, count: 0 });
  const placedInitially = useRef(false);
  const stopHold = useRef<(() => void) | null>(null);

  const distanceFromEnd = () => {
    const el = list.current;
    return el ? el.scrollHeight - el.scrollTop - el.clientHeight : 0;
  };

  const toEnd = useCallback((smooth: boolean) => {
    const el = list.current;
    if (!el) return;
    if (smooth && typeof el.scrollTo === 'function') el.scrollTo({ top: el.scrollHeight, behavior: 'smooth' });
    else el.scrollTop = el.scrollHeight;
  }, []);

  /** Keeps the list at its end for a while on small screens, where images and the keyboard move things late. */
  const holdAtEnd = useCallback(
    (ms: number) => {
      stopHold.current?.();
      const el = list.current;
      if (!el) return;
      const timers: ReturnType<typeof setTimeout>[] = [];
      const frames: number[] = [];
      const go = () => toEnd(false);
      const stop = () => {
        timers.forEach(clearTimeout);
        frames.forEach(cancelAnimationFrame);
        observer?.disconnect();
        window.visualViewport?.removeEventListener('resize', go);
        window.visualViewport?.removeEventListener('scroll', go);
        el.removeEventListener('load', go, true);
        el.removeEventListener('error', go, true);
        for (const name of ['pointerdown', 'touchstart', 'wheel']) el.removeEventListener(name, stop);
        if (stopHold.current === stop) stopHold.current = null;
      };
      go();
      frames.push(requestAnimationFrame(() => frames.push(requestAnimationFrame(go))));
      for (const at of HOLD_STEPS_MS) timers.push(setTimeout(go, at));
      timers.push(setTimeout(stop, Math.max(ms, SHORT_HOLD_MS)));
      const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(go) : null;
      observer?.observe(el);
      window.visualViewport?.addEventListener('resize', go);
      window.visualViewport?.addEventListener('scroll', go);
      // Media inside the list finishing (or failing) to load changes its height.
      el.addEventListener('load', go, true);
      el.addEventListener('error', go, true);
      for (const name of ['pointerdown', 'touchstart', 'wheel']) el.addEventListener(name, stop, { passive: true });
      stopHold.current = stop;
    },
    [toEnd],
  );

  useEffect(() => () => stopHold.current?.(), []);

  // The sizes before older history goes in front, so the insertion can be compensated exactly. Read only then: a new
  // message at the end needs no sizes from before, and reading them while something else changed the page would
  // lay the page out an extra time.
  const el = list.current;
  if (el && lastChange === 'older') before.current = { ...before.current, height: el.scrollHeight, top: el.scrollTop };

  useLayoutEffect(() => {
    const node = list.current;
    if (!node || initialLoading) return;
    const grew = messages.length > before.current.count;
    before.current.count = messages.length;
    if (!placedInitially.current) {
      placedInitially.current = true;
      if (narrow) holdAtEnd(HOLD_MS);
      else toEnd(false);
      setUnseen(0);
      setAway(false);
    } else if (lastChange === 'older') {
      node.scrollTop = before.current.top + (node.scrollHeight - before.current.height);
    } else {
      const last = messages[messages.length - 1];
      // Where the reader was is what the last scroll said: near the end unless they scrolled away from it.
      const nearEnd = !awayRef.current;
      if (nearEnd || (last && last.senderId === myId && grew)) {
        toEnd(true);
        setUnseen(0);
      } else if (grew) {
        setUnseen((n) => n + 1);
      }
    }
    // Too little history to scroll: fetch more until the view is filled.
    if (node.scrollHeight <= node.clientHeight + FILL_SLACK_PX) loadOlder();
  }, [messages, peerTyping, initialLoading]);

  const onScroll = useCallback(() => {
    const node = list.current;
    if (!node) return;
    const far = distanceFromEnd() > NEAR_END_PX;
    awayRef.current = far;
    setAway(far);
    if (!far) setUnseen(0);
    if (node.scrollTop < NEAR_TOP_PX) loadOlder();
  }, [loadOlder]);

  const scrollDown = useCallback(() => {
    toEnd(true);
    setUnseen(0);
  }, [toEnd]);

  return { list, away, unseen, onScroll, scrollDown, holdAtEnd };
}
