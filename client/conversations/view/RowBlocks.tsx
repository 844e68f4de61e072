import type { ComponentChildren } from 'preact';
import { memo } from '../../ui/memo';
import { useRef } from 'preact/hooks';
import { dayLabel, parseTime } from '../../ui/dates';
import type { MentionMap } from '../../widgets/text/pieces';
import { MessageRow, type RowActions } from './MessageRow';
import type { ChatMessage } from './messageRules';

/** How many rows one block holds: a new message re-renders its block only, not the thousands of rows before it. */
export const BLOCK_SIZE = 40;

export const rowKey = (m: ChatMessage) => m.clientId ?? m.id;

export interface RowBlock<M> {
  key: string;
  /** The same array as in the last split while none of its messages changed, so the block is skipped. */
  rows: M[];
  /** The message just before the block, for its first day separator. */
  before: M | null;
}

/**
 * Splits the drawn rows into blocks. The boundaries are counted from one remembered row, so older history put in
 * front and new messages at the end leave the existing blocks as they were; only the block that changed gets a new
 * array.
 */
export function useRowBlocks<M extends ChatMessage>(rows: M[]): RowBlock<M>[] {
  const anchor = useRef<string | null>(null);
  const last = useRef(new Map<string, M[]>());

  let at = anchor.current === null ? -1 : rows.findIndex((m) => rowKey(m) === anchor.current);
  if (at < 0) {
    at = 0;
    anchor.current = rows.length > 0 ? rowKey(rows[0]!) : null;
  }
  const blocks: RowBlock<M>[] = [];
  const kept = new Map<string, M[]>();
  let start = 0;
  while (start < rows.length) {
    // The first block ends where the counting from the anchor puts a boundary.
    const end = Math.min(rows.length, start === 0 && at % BLOCK_SIZE !== 0 ? at % BLOCK_SIZE : start + BLOCK_SIZE);
    const key = rowKey(rows[start]!);
    const previous = last.current.get(key);
    const block = previous && sameRows(previous, rows, start, end) ? previous : rows.slice(start, end);
    kept.set(key, block);
    blocks.push({ key, rows: block, before: start > 0 ? rows[start - 1]! : null });
    start = end;
  }
  last.current = kept;
  return blocks;
}

function sameRows<M>(block: M[], rows: M[], start: number, end: number): boolean {
  if (block.length !== end - start) return false;
  for (let i = start; i < end; i++) if (block[i - start] !== rows[i]) return false;
  return true;
}

/** The calendar day a row's separator names, as a key that changes at local midnight. */
export const dayKey = (d: Date) => `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;

function dayOf(m: ChatMessage | null, now: Date): string {
  const at = m ? parseTime(m.createdAt) : null;
  return at === null ? '' : dayLabel(new Date(at), now);
}

export interface RowBlockProps<M extends ChatMessage> {
  rows: M[];
  before: M | null;
  /** Today's key: the labels "Сегодня" and "Вчера" move on when it changes. */
  today: string;
  myId: string;
  /** The highlighted message, when it is in this block. */
  highlight: string | null;
  searchMark: string;
  mentions: MentionMap;
  token: string;
  resolveUrl: (path: string) => string;
  actions: RowActions;
  renderSender?: (m: M) => ComponentChildren;
}

function Block<M extends ChatMessage>({ rows, before, myId, highlight, searchMark, mentions, token, resolveUrl, actions, renderSender }: RowBlockProps<M>) {
  const now = new Date();
  let lastDay = dayOf(before, now);
  // Its own box: the list lays out a few dozen blocks and a new message relays only the last one, not every row.
  return (
    <div class="msg-block">
      {rows.map((m) => {
        const day = dayOf(m, now);
        const first = day !== lastDay;
        lastDay = day;
        return (
          <MessageRow
            key={rowKey(m)}
            message={m}
            mine={m.senderId === myId}
            day={first ? day : ''}
            highlighted={highlight === m.id}
            searchMark={searchMark}
            mentions={mentions}
            token={token}
            resolveUrl={resolveUrl}
            actions={actions}
            sender={renderSender && m.senderId !== myId ? renderSender(m) : undefined}
          />
        );
      })}
    </div>
  );
}

/** A block re-renders only when one of its messages, the one before it, or what every row shows changes. */
export const RowBlockView = memo(Block) as <M extends ChatMessage>(props: RowBlockProps<M>) => ComponentChildren;
