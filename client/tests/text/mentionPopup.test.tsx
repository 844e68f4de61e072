// @vitest-environment jsdom
import { render } from 'preact';
import { useState } from 'preact/hooks';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { followCaret, MentionPopup, useMentionAutocomplete } from '../../widgets/text/MentionPopup';
import type { Member } from '../../widgets/text/mentions';

const members: Member[] = [
  { id: 'm1', username: 'anna', displayName: 'Анна' },
  { id: 'm2', username: 'andrey', displayName: 'Андрей' },
  { id: 'm3', username: 'boris', displayName: 'Борис' },
];

/** A composer as a discussion screen builds one: its own keys run only when the popup does not take them. */
function Composer({ sent }: { sent: string[] }) {
  const [text, setText] = useState('');
  const [caret, setCaret] = useState(0);
  const mention = useMentionAutocomplete(members, (t, c) => {
    setText(t);
    setCaret(c);
  });
  return (
    <div>
      <MentionPopup state={mention} text={text} caret={caret} resolveUrl={(p) => p} />
      <textarea
        value={text}
        onInput={(e) => {
          const el = e.currentTarget;
          setText(el.value);
          setCaret(el.selectionStart ?? el.value.length);
          mention.update(el.value, el.selectionStart ?? el.value.length);
        }}
        onKeyDown={(e) => {
          const el = e.currentTarget;
          if (mention.onKeyDown(e, el.value, el.selectionStart ?? el.value.length)) return;
          if (e.key === 'Enter') sent.push(text);
        }}
        {...followCaret(mention)}
      />
    </div>
  );
}

function setup() {
  const sent: string[] = [];
  const root = document.createElement('div');
  document.body.appendChild(root);
  act(() => render(<Composer sent={sent} />, root));
  const field = root.querySelector('textarea')!;
  const type = (value: string) =>
    act(() => {
      field.value = value;
      field.selectionStart = field.selectionEnd = value.length;
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
  const key = (k: string) => act(() => void field.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true })));
  /** A key the field handles itself: the caret moves to `to`, then the key comes up. */
  const move = (k: string, to: number) =>
    act(() => {
      field.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
      field.selectionStart = field.selectionEnd = to;
      field.dispatchEvent(new KeyboardEvent('keyup', { key: k, bubbles: true }));
    });
  const options = () => Array.from(root.querySelectorAll('[role="option"]'));
  const on = () => root.querySelector('[aria-selected="true"] .mention-popup__username')?.textContent;
  return { root, field, sent, type, key, move, options, on };
}

describe('mention autocomplete', () => {
  it('offers matching members, moves the highlight within the ends, and Tab inserts the username and a space', () => {
    const c = setup();
    c.type('привет @Ан');
    // avatar initial, display name, username
    expect(c.options().map((o) => o.textContent)).toEqual(['ААнна@anna', 'ААндрей@andrey']);
    expect(c.on()).toBe('@anna');
    c.key('ArrowUp');
    expect(c.on()).toBe('@anna');
    c.key('ArrowDown');
    c.key('ArrowDown');
    expect(c.on()).toBe('@andrey');
    c.key('Tab');
    expect(c.field.value).toBe('привет @andrey ');
    expect(c.options()).toHaveLength(0);
    expect(c.sent).toEqual([]);
  });

  it('Enter chooses instead of sending; Esc closes and the next Enter reaches the composer', () => {
    const c = setup();
    c.type('@b');
    c.key('Enter');
    expect(c.field.value).toBe('@boris ');
    expect(c.sent).toEqual([]);
    c.type('@boris и @a');
    expect(c.options()).toHaveLength(2);
    c.key('Escape');
    expect(c.options()).toHaveLength(0);
    c.key('Enter');
    expect(c.sent).toEqual(['@boris и @a']);
  });

  it('a click chooses a candidate; text without an open @ shows nothing', () => {
    const c = setup();
    c.type('@andr');
    act(() => (c.options()[0] as HTMLElement).click());
    expect(c.field.value).toBe('@andrey ');
    c.type('почта a@ b');
    expect(c.options()).toHaveLength(0);
  });

  it('follows the caret: moved back into the word, the choice takes the whole word; moved out, the popup closes', () => {
    const c = setup();
    c.type('@an');
    c.move('ArrowLeft', 2);
    c.key('Enter');
    expect(c.field.value).toBe('@anna ');

    c.type('и @bo');
    expect(c.options()).toHaveLength(1);
    c.move('Home', 0);
    expect(c.options()).toHaveLength(0);
    c.key('Enter');
    expect(c.sent).toEqual(['и @bo']);
  });

  it('a caret moved by a click is honoured even before the popup redraws', () => {
    const c = setup();
    c.type('@bo\n@an');
    c.field.selectionStart = c.field.selectionEnd = 3;
    c.key('Enter');
    expect(c.field.value).toBe('@boris \n@an');
  });
});
