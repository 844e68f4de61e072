import { useEffect, useRef, useState } from 'preact/hooks';
import type { ConversationAdapter } from '../view/adapter';
import type { ChatMessage } from '../view/messageRules';
import type { ConversationState } from '../view/useConversation';
import { scanHistory } from './historyScan';
import { MIN_QUERY, SEARCH_TEXTS } from './searchRules';

export const SCAN_DELAY_MS = 300;

/**
 * Runs the whole-history scan behind the search: 300 ms after the query last changed, from the current cursor,
 * one scan at a time. Every change of query, closing the search or leaving the conversation raises the generation,
 * so a superseded scan's pages are dropped.
 */
export function useHistorySearch<M extends ChatMessage>(adapter: ConversationAdapter<M>, c: ConversationState<M>, open: boolean, query: string) {
  const [scanning, setScanning] = useState(false);
  const [count, setCount] = useState(0);
  const [error, setError] = useState('');
  const [retries, setRetries] = useState(0);
  const generation = useRef(0);
  const loadedCount = useRef(0);
  loadedCount.current = c.messages.length;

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
      scanHistory(from, loadedCount.current, {
        loadPage: (before, limit) => adapter.loadPage(before, limit),
        current,
        counted: (n) => current() && setCount(n),
      }).then(
        (result) => {
          c.endScan(result.kind === 'done' && current() ? result : null);
          if (current()) setScanning(false);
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
      // The next run (or the unmount) supersedes whatever this one started.
      generation.current++;
    };
  }, [adapter, open, query, retries, c.initialLoading]);

  /** Opening the search shows the number of messages already loaded. */
  useEffect(() => {
    if (open) setCount(loadedCount.current);
  }, [open]);

  return { scanning, count, error, retry: () => setRetries((n) => n + 1) };
}
