// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ChatMessage } from '../../conversations/view/messageRules';
import type { ListChange } from '../../conversations/view/useConversation';
import { DRAW_AT_ONCE, DRAW_STEP, firstScreenRows, useRowWindow } from '../../conversations/view/useRowWindow';

const list = (from: number, to: number): ChatMessage[] =>
  Array.from({ length: to - from }, (_, i) => ({ id: `m${from + i}`, senderId: 'a', content: `${from + i}`, createdAt: '2026-01-01T10:00:00Z' }));

let root: HTMLDivElement;
let seen: ReturnType<typeof useRowWindow<ChatMessage>>;
function Harness({ messages, change }: { messages: ChatMessage[]; change: ListChange }) {
  seen = useRowWindow(messages, change);
  return null;
}
const show = (messages: ChatMessage[], change: ListChange) => act(() => render(<Harness messages={messages} change={change} />, root));
const drawn = () => [seen.rows[0]?.id, seen.rows.length];

beforeEach(() => {
  root = document.createElement('div');
});
afterEach(() => render(null, root));

describe('the rows the list draws', () => {
  it('draws the first page a screenful first and the rest of it once that is painted', async () => {
    const counts: number[] = [];
    function Counting({ messages }: { messages: ChatMessage[] }) {
      counts.push(useRowWindow(messages, 'initial').rows.length);
      return null;
    }
    // The screen starts from an empty list; the first page comes in later.
    await act(() => render(<Counting messages={[]} />, root));
    expect(firstScreenRows()).toBeLessThan(50);
    await act(() => render(<Counting messages={list(1000, 1050)} />, root));
    expect(counts.slice(1)).toEqual([firstScreenRows(), 50]);
  });

  it('keeps the rest of a first page opened after its newest screenful above it until the list nears its top', async () => {
    const screenful = list(4980, 5000);
    await show(screenful, 'initial');
    const page = [...list(4950, 4980), ...screenful];
    await show(page, 'rest');
    expect(drawn()).toEqual(['m4980', 20]);
    // The scroll rules keep the place, as for older history going in front.
    expect(seen.change).toBe('older');
    let more = false;
    await act(() => void (more = seen.drawOlder()));
    expect(more).toBe(true);
    expect(drawn()).toEqual(['m4950', 50]);
    // The next page the reader scrolls up for is drawn at once.
    await show([...list(4900, 4950), ...page], 'older');
    expect(drawn()).toEqual(['m4900', 100]);
  });

  it('draws a page of older history at once, but a long stretch put in front a step at a time as the list nears its top', async () => {
    const newest = list(5000, 5050);
    await show(newest, 'initial');
    expect(drawn()).toEqual(['m5000', 50]);
    const paged = [...list(4950, 5000), ...newest];
    await show(paged, 'older');
    expect(drawn()).toEqual(['m4950', 100]);
    expect(seen.change).toBe('older');

    const whole = [...list(0, 4950), ...paged];
    expect(4950).toBeGreaterThan(DRAW_AT_ONCE);
    await show(whole, 'older');
    expect(drawn()).toEqual(['m4950', 100]);
    // A step drawn is older history going in front, so the scroll rules keep the place.
    let more = false;
    await act(() => void (more = seen.drawOlder()));
    expect(more).toBe(true);
    expect(drawn()).toEqual([`m${4950 - DRAW_STEP}`, 100 + DRAW_STEP]);
    expect(seen.change).toBe('older');
    // A new message at the end changes nothing about the older rows.
    const withNew = [...whole, ...list(5050, 5051)];
    await show(withNew, 'other');
    expect(drawn()).toEqual([`m${4950 - DRAW_STEP}`, 101 + DRAW_STEP]);
    expect(seen.change).toBe('other');
  });

  it('draws down to a message jumped to, and everything once the list is emptied', async () => {
    const whole = list(0, 3000);
    await show(list(2950, 3000), 'initial');
    await show(whole, 'older');
    expect(drawn()).toEqual(['m2950', 50]);
    let found = false;
    await act(() => void (found = seen.drawDownTo('m7')));
    expect(found).toBe(true);
    expect(drawn()).toEqual(['m7', 2993]);
    await act(() => void (found = seen.drawDownTo('missing')));
    expect(found).toBe(false);
    await act(() => void (found = seen.drawDownTo('m0')));
    expect(drawn()).toEqual(['m0', 3000]);
    expect(seen.drawOlder()).toBe(false);

    await show([], 'other');
    await show(list(9000, 9001), 'other');
    expect(drawn()).toEqual(['m9000', 1]);
  });
});
