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
 * Pages are asked for one after another as soon as the last one's cursor is known, and each starts opening on
 * arrival, so the service answers while earlier pages open; the count still grows page by page, in order.
 */
export async function scanHistory<M>(cursor: string, alreadyLoaded: number, deps: ScanDeps<M>): Promise<ScanResult<M>> {
  const seen = new Set<string>([cursor]);
  const opening: Array<Promise<M[]>> = [];
  let failed = false;
  let count = alreadyLoaded;
  let counting: Promise<void> = Promise.resolve();
  let more = true;
  let next: string | null = cursor;
  while (more && next && !failed) {
    const part: FetchedPart<M> = await deps.fetchPage(next, SCAN_PAGE);
    if (!deps.current()) return { kind: 'cancelled' };
    const messages = part.open();
    // Read below; a failure stops the walk at once instead of waiting for the last page.
    messages.catch(() => (failed = true));
    opening.push(messages);
    counting = counting.then(
      () =>
        messages.then(
          (list) => {
            count += list.length;
            if (deps.current()) deps.counted(count);
          },
          // The failure itself comes out of the walk below.
          () => undefined,
        ),
    );
    more = part.hasMore && part.size > 0;
    next = part.nextCursor;
    if (next && seen.has(next)) more = false;
    if (next) seen.add(next);
  }
  const pages = await Promise.all(opening);
  await counting;
  if (!deps.current()) return { kind: 'cancelled' };
  return { kind: 'done', messages: pages.reverse().flat(), hasMore: more && Boolean(next), nextCursor: more ? next : null };
}

/**
 * The older pages asked for while the search is open, by cursor, each opened once as it arrives. A scan that a
 * newer query restarts reads them again without asking the service twice, and reading can start ahead of the
 * scan while the query settles. A page that fails is forgotten, so asking again (a retry) goes to the service.
 */
export interface PageCache<M> {
  fetchPage(before: string): Promise<FetchedPart<M>>;
  /** Walks the pages from the cursor on, opening each, until none is left, one fails, or `live()` turns false. */
  readAhead(from: string, live: () => boolean): Promise<void>;
}

export function pageCache<M>(fetchPage: (before: string, limit: number) => Promise<FetchedPart<M>>): PageCache<M> {
  const pages = new Map<string, Promise<FetchedPart<M>>>();
  const forget = (before: string, page: Promise<FetchedPart<M>>) => {
    if (pages.get(before) === page) pages.delete(before);
  };

  function get(before: string): Promise<FetchedPart<M>> {
    const known = pages.get(before);
    if (known) return known;
    const page: Promise<FetchedPart<M>> = fetchPage(before, SCAN_PAGE).then((part) => {
      // Sliced where the page can be: the next page is already asked for, and its answer should not wait behind
      // the opening of a hundred envelopes.
      const opened = part.openInSlices ? part.openInSlices() : part.open();
      opened.catch(() => forget(before, page));
      return { hasMore: part.hasMore, nextCursor: part.nextCursor, size: part.size, open: () => opened };
    });
    page.catch(() => forget(before, page));
    pages.set(before, page);
    return page;
  }

  async function readAhead(from: string, live: () => boolean): Promise<void> {
    const seen = new Set<string>([from]);
    let failed = false;
    let next = from;
    // A failure is the scan's to report; reading ahead just stops. Pages open while the next one is asked for.
    while (live() && !failed) {
      let part: FetchedPart<M>;
      try {
        part = await get(next);
      } catch {
        return;
      }
      part.open().catch(() => (failed = true));
      if (!part.hasMore || part.size === 0 || !part.nextCursor || seen.has(part.nextCursor)) return;
      seen.add(part.nextCursor);
      next = part.nextCursor;
    }
  }

  return { fetchPage: get, readAhead };
}
