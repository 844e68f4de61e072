// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../../core/api/records';
import type { ConversationAdapter, ConversationEvents } from '../../conversations/view/adapter';
import { ConversationView } from '../../conversations/view/ConversationView';
import type { ChatMessage } from '../../conversations/view/messageRules';
import { BLOCK_SIZE, useRowBlocks, type RowBlock } from '../../conversations/view/RowBlocks';

// Counts how often each message's text is rendered: a row that re-renders renders its text again.
const rendered = new Map<string, number>();
vi.mock('../../widgets/text/MessageText', async (load) => {
  const real = await load<typeof import('../../widgets/text/MessageText')>();
  return {
    ...real,
    MessageText: (props: Parameters<typeof real.MessageText>[0]) => {
      rendered.set(props.text, (rendered.get(props.text) ?? 0) + 1);
      return real.MessageText(props);
    },
  };
});

const ME: User = { id: 'me', username: 'me', displayName: 'Я' };
const message = (i: number, day: string): ChatMessage => ({ id: `m${i}`, senderId: i % 3 ? 'peer' : ME.id, content: `текст ${i}`, createdAt: `${day}T12:00:00Z` });

function adapterWith(history: ChatMessage[]) {
  let events: ConversationEvents<ChatMessage> | null = null;
  const adapter: ConversationAdapter<ChatMessage> = {
    me: ME,
    loadPage: async () => ({ messages: history, hasMore: false, nextCursor: null }),
    loadPinned: async () => [],
    newClientId: () => 'dm:x',
    localCopy: () => {
      throw new Error('nothing is sent here');
    },
    send: async () => ({ ok: false, message: 'нет' }),
    edit: async () => ({ ok: false, message: 'нет' }),
    remove: async () => ({ ok: false, message: 'нет' }),
    react: async () => ({ ok: true, value: [] }),
    setPin: async () => null,
    enter() {},
    leave() {},
    markRead() {},
    notifyTyping() {},
    isConnected: () => true,
    listen(e) {
      events = e;
      return () => (events = null);
    },
    ask: async () => true,
    alert() {},
  };
  return { adapter, emit: () => events! };
}

let root: HTMLDivElement;
beforeEach(() => {
  window.matchMedia = ((query: string) =>
    ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} }) as unknown as MediaQueryList) as typeof window.matchMedia;
  root = document.createElement('div');
  document.body.appendChild(root);
  rendered.clear();
});
afterEach(() => {
  render(null, root);
  root.remove();
});
const settle = () => act(async () => await new Promise((r) => setTimeout(r, 0)));

describe('the list of a long conversation', () => {
  it('renders only the new row when a message arrives, and day separators stay right across blocks', async () => {
    // Three blocks, the last one not full, so the new message joins it; the second day starts exactly where it does.
    const history = Array.from({ length: 2 * BLOCK_SIZE + 10 }, (_, i) => message(i, i < 2 * BLOCK_SIZE ? '2025-03-01' : '2025-03-02'));
    const { adapter, emit } = adapterWith(history);
    await act(async () => {
      render(
        <ConversationView
          adapter={adapter}
          header={null}
          partnerName="Боб"
          nameOf={(u) => u?.displayName ?? ''}
          knownUsers={[]}
          token="t"
          resolveUrl={(p) => p}
          uploads={null}
          encryptFiles={false}
          emptyText="пусто"
        />,
        root,
      );
    });
    await settle();
    expect(rendered.get('текст 0')).toBe(1);
    const before = new Map(rendered);

    await act(async () => emit().message(message(999, '2025-03-03')));
    await settle();

    const again = [...rendered].filter(([text, n]) => n !== (before.get(text) ?? 0)).map(([text]) => text);
    expect(again).toEqual(['текст 999']);
    const separators = [...root.querySelectorAll('.day-separator')].map((d) => [d.closest('[data-message-id]')!.getAttribute('data-message-id'), d.textContent]);
    expect(separators).toEqual([
      ['m0', '1 марта 2025 г.'],
      [`m${2 * BLOCK_SIZE}`, '2 марта 2025 г.'],
      ['m999', '3 марта 2025 г.'],
    ]);
    // Each block is its own box under the list, so the new row is laid out inside the last one only.
    const boxes = [...root.querySelectorAll('[data-testid="message-list"] > .msg-block')];
    // (The first page is drawn a screenful first and the rest in front of it, so where the blocks split depends on
    // the window's height; none is over the size and together they hold every row.)
    const sizes = boxes.map((b) => b.querySelectorAll('[data-message-id]').length);
    expect(sizes).toHaveLength(3);
    expect(Math.max(...sizes)).toBeLessThanOrEqual(BLOCK_SIZE);
    expect(sizes.reduce((a, b) => a + b)).toBe(2 * BLOCK_SIZE + 11);
    expect(root.querySelector('[data-message-id="m999"]')!.parentElement).toBe(boxes[2]);
  });
});

describe('blocks of rows', () => {
  let seen: RowBlock<ChatMessage>[] = [];
  function Harness({ rows }: { rows: ChatMessage[] }) {
    seen = useRowBlocks(rows);
    return null;
  }
  const split = (rows: ChatMessage[]) => {
    act(() => render(<Harness rows={rows} />, root));
    return seen;
  };
  const list = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => message(from + i, '2025-03-01'));

  it('keeps every untouched block as it was when older history goes in front and a message is added at the end', () => {
    const loaded = list(100, 100 + 2 * BLOCK_SIZE + 5);
    const first = split(loaded);
    expect(first.map((b) => b.rows.length)).toEqual([BLOCK_SIZE, BLOCK_SIZE, 5]);

    const older = [...list(70, 100), ...loaded];
    const withOlder = split(older);
    expect(withOlder.map((b) => b.rows.length)).toEqual([30, BLOCK_SIZE, BLOCK_SIZE, 5]);
    for (let i = 0; i < 3; i++) expect(withOlder[i + 1]!.rows).toBe(first[i]!.rows);
    expect(withOlder[1]!.before?.id).toBe('m99');

    const withNew = split([...older, message(500, '2025-03-01')]);
    for (let i = 0; i < 3; i++) expect(withNew[i]!.rows).toBe(withOlder[i]!.rows);
    expect(withNew[3]!.rows).not.toBe(withOlder[3]!.rows);
    expect(withNew[3]!.rows.map((m) => m.id).at(-1)).toBe('m500');
  });

  it('starts counting afresh when the remembered row is gone', () => {
    split(list(0, 50));
    const after = split(list(200, 290));
    expect(after.map((b) => b.rows.length)).toEqual([BLOCK_SIZE, BLOCK_SIZE, 10]);
    expect(after.map((b) => b.key)).toEqual(['m200', `m${200 + BLOCK_SIZE}`, `m${200 + 2 * BLOCK_SIZE}`]);
  });
});
