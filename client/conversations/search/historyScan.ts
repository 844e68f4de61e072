import type { HistoryPart } from '../view/adapter';

/** Pages of the whole-history scan. */
export const SCAN_PAGE = 100;

export interface ScanDeps<M> {
  loadPage(before: string, limit: number): Promise<HistoryPart<M>>;
  /** False once a newer query, a closed search or another conversation has superseded this scan. */
  current(): boolean;
  /** Told the number of messages scanned so far after each page. */
  counted(n: number): void;
}

export type ScanResult<M> = { kind: 'done'; messages: M[]; hasMore: boolean; nextCursor: string | null } | { kind: 'cancelled' };

/**
 * Reads every older page from the cursor on, opened on the device, until none is left or a page is empty.
 * A cancelled scan gives nothing back; a failed page rejects. A cursor seen twice ends the walk.
 */
export async function scanHistory<M>(cursor: string, alreadyLoaded: number, deps: ScanDeps<M>): Promise<ScanResult<M>> {
  const pages: M[][] = [];
  const seen = new Set<string>([cursor]);
  let count = alreadyLoaded;
  let next: string | null = cursor;
  let more = true;
  while (more && next) {
    const page: HistoryPart<M> = await deps.loadPage(next, SCAN_PAGE);
    if (!deps.current()) return { kind: 'cancelled' };
    pages.unshift(page.messages);
    count += page.messages.length;
    deps.counted(count);
    more = page.hasMore && page.messages.length > 0;
    next = page.nextCursor;
    if (next && seen.has(next)) more = false;
    if (next) seen.add(next);
  }
  return { kind: 'done', messages: pages.flat(), hasMore: more && Boolean(next), nextCursor: more ? next : null };
}
