import type { FetchedPart } from '../view/adapter';

/** Pages of the whole-history scan. */
export const SCAN_PAGE = 100;

export interface ScanDeps<M> {
  /** One page as it arrives, before its messages are opened. */
  fetchPage(before: string, limit: number): Promise<FetchedPart<M>>;
  /** False once a newer query, a closed search or another conversation has superseded this scan. */
  current(): boolean;
  /** Told the number of messages scanned so far after each page. */
  counted(n: number): void;
}

export type ScanResult<M> = { kind: 'done'; messages: M[]; hasMore: boolean; nextCursor: string | null } | { kind: 'cancelled' };

/**
 * Reads every older page from the cursor on, opened on the device, until none is left or a page is empty.
 * A cancelled scan gives nothing back; a failed page rejects. A cursor seen twice ends the walk.
 * The next page is asked for as soon as a page's cursor is known, so the service answers while this page opens.
 */
export async function scanHistory<M>(cursor: string, alreadyLoaded: number, deps: ScanDeps<M>): Promise<ScanResult<M>> {
  const pages: M[][] = [];
  const seen = new Set<string>([cursor]);
  let count = alreadyLoaded;
  let more = true;
  let next: string | null = cursor;
  let ahead: Promise<FetchedPart<M>> | null = deps.fetchPage(cursor, SCAN_PAGE);
  while (ahead) {
    const part: FetchedPart<M> = await ahead;
    ahead = null;
    if (!deps.current()) return { kind: 'cancelled' };
    more = part.hasMore && part.size > 0;
    next = part.nextCursor;
    if (next && seen.has(next)) more = false;
    if (next) seen.add(next);
    if (more && next) {
      ahead = deps.fetchPage(next, SCAN_PAGE);
      // Awaited on the next turn; a failure while this page opens must not go unheard meanwhile.
      ahead.catch(() => undefined);
    }
    const messages = await part.open();
    if (!deps.current()) return { kind: 'cancelled' };
    pages.push(messages);
    count += messages.length;
    deps.counted(count);
  }
  return { kind: 'done', messages: pages.reverse().flat(), hasMore: more && Boolean(next), nextCursor: more ? next : null };
}
