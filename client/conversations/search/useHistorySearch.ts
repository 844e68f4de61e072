import { useSignal } from '@preact/signals';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { openedPart, type ConversationAdapter } from '../view/adapter';
import { prependOlder, type ChatMessage } from '../view/messageRules';
import type { ConversationState } from '../view/useConversation';
import { pageCache, scanHistory, type PageCache } from './historyScan';
import { MIN_QUERY, SEARCH_TEXTS } from './searchRules';

export const SCAN_DELAY_MS = 300;
const HIDDEN_FRAME_MS = 250;
/** How often the running count of a scan is drawn. */
const COUNT_EVERY_MS = 200;

/**
 * Runs the whole-history scan behind the search: 300 ms after the query last changed, from the current cursor,
 * one scan at a time. Every change of query, closing the search or leaving the conversation raises the generation,
 * so a superseded scan's pages are dropped.
 */
export function useHistorySearch<M extends ChatMessage>(adapter: ConversationAdapter<M>, c: ConversationState<M>, open: boolean, query: string) {
  const [scanning, setScanning] = useState(false);
  // A signal: the running count redraws only itself, not the conversation around it, page after page.
  const count = useSignal(0);
  const setCount = (n: number) => (count.value = n);
  const [error, setError] = useState('');
  const [retries, setRetries] = useState(0);
  const generation = useRef(0);
  const loadedCount = useRef(0);
  loadedCount.current = c.messages.length;
  /** A finished scan's messages, searched already while they wait to go into the list. */
  const [scanned, setScanned] = useState<M[] | null>(null);
  const applyScan = useRef<(() => void) | null>(null);
  /** The pages read while the search is open; gone once their messages are in the list or the search closes. */
  const pages = useRef<PageCache<M> | null>(null);
  const pagesOf = (): PageCache<M> =>
    (pages.current ??= pageCache((before, limit) =>
      adapter.fetchPage ? adapter.fetchPage(before, limit) : adapter.loadPage(before, limit).then(openedPart),
    ));
  const searchable = open && query.length >= MIN_QUERY && !c.initialLoading;

  // Reading starts as soon as there is something to search, while the query settles; the scan that starts once it
  // has settled reads the same pages, and a scan that a newer query restarts reads them again without a request.
  useEffect(() => {
    if (!searchable) return;
    const from = c.olderCursor();
    if (!from) return;
    const cache = pagesOf();
    // A query cut below the minimum (or a closed search) wants no more pages: reading ahead stops with it; the
    // pages already read stay for a query that grows back.
    let wanted = true;
    void cache.readAhead(from, () => wanted && pages.current === cache);
    return () => {
      wanted = false;
    };
  }, [adapter, searchable]);

  useEffect(
    () => () => {
      pages.current = null;
    },
    [adapter, open],
  );

  useEffect(() => {
    const mine = ++generation.current;
    setError('');
    setScanning(false);
    if (!open || query.length < MIN_QUERY || c.initialLoading) return;
    const timer = setTimeout(() => {
      if (generation.current !== mine) return;
      const from = c.beginScan();
      if (!from) return;
      setScanning(true);
      setCount(loadedCount.current);
      const current = () => generation.current === mine;
      const cache = pagesOf();
      // The count is drawn a few times a second, not page by page: every drawing is a frame of layout and paint
      // on the thread that also takes in the pages and opens them, and a hundred of those would slow the scan.
      let shown: number | null = null;
      const counted = (n: number) => {
        if (shown === null)
          setTimeout(() => {
            const n = shown;
            shown = null;
            if (n !== null && current()) setCount(n);
          }, COUNT_EVERY_MS);
        shown = n;
      };
      scanHistory(from, loadedCount.current, { fetchPage: (before) => cache.fetchPage(before), current, counted }).then(
        (result) => {
          if (result.kind !== 'done' || !current()) {
            c.endScan(null);
            if (current()) setScanning(false);
            return;
          }
          // The results paint first; the thousands of scanned rows go into the list right after that frame.
          const apply = () => {
            if (applyScan.current !== apply) return;
            applyScan.current = null;
            if (pages.current === cache) pages.current = null;
            setScanned(null);
            c.endScan(result);
          };
          applyScan.current = apply;
          setScanned(result.messages);
          setScanning(false);
          afterPaint(apply);
        },
        () => {
          c.endScan(null);
          if (!current()) return;
          setScanning(false);
          setError(SEARCH_TEXTS.failed);
        },
      );
    }, SCAN_DELAY_MS);
    return () => {
      clearTimeout(timer);
      // A finished scan's messages go into the list before anything else starts from its cursor.
      applyScan.current?.();
      // The next run (or the unmount) supersedes whatever this one started.
      generation.current++;
    };
  }, [adapter, open, query, retries, c.initialLoading]);

  /** Opening the search shows the number of messages already loaded. */
  useEffect(() => {
    if (open) setCount(loadedCount.current);
  }, [open]);

  const searched = useMemo(() => (scanned ? prependOlder(c.messages, scanned) : c.messages), [scanned, c.messages]);

  return { scanning, count, error, retry: () => setRetries((n) => n + 1), messages: searched };
}

/** Runs once the next frame has been painted (or soon, where frames do not come, as in a hidden window). */
function afterPaint(run: () => void) {
  const fallback = setTimeout(run, HIDDEN_FRAME_MS);
  requestAnimationFrame(() =>
    setTimeout(() => {
      clearTimeout(fallback);
      run();
    }, 0),
  );
}
