import type { HistoryPage } from '../../core/api/records';

export type PageFetcher<M> = (before: string | undefined) => Promise<HistoryPage<M>>;

const PAGE_LIMIT = 1000;

/**
 * Reads a history page after page, oldest pages last, until the service says there is no more. A cursor
 * that comes back a second time ends the walk, so a service that repeats itself cannot hold it forever.
 */
export async function loadWholeHistory<M>(fetchPage: PageFetcher<M>, open: (page: M[]) => Promise<M[]> = async (m) => m): Promise<M[]> {
  const out: M[] = [];
  const seen = new Set<string>();
  let cursor: string | undefined;
  for (let n = 0; n < PAGE_LIMIT; n++) {
    const page = await fetchPage(cursor);
    out.push(...(await open(Array.isArray(page.messages) ? page.messages : [])));
    const next = page.nextCursor ?? undefined;
    if (!page.hasMore || !next || seen.has(next)) break;
    seen.add(next);
    cursor = next;
  }
  return out;
}

/**
 * The whole-history read for a conversation, done once while the conversation stays open: the panel that asks may
 * close and open again without the history being fetched and opened anew. A failed read is asked again next time.
 */
export function rememberedLoad<M>(load: () => Promise<M[]>): () => Promise<M[]> {
  let kept: Promise<M[]> | null = null;
  return () => {
    kept ??= load().catch((e: unknown) => {
      kept = null;
      throw e;
    });
    return kept;
  };
}
