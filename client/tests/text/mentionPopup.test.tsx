// @vitest-environment jsdom
import { render } from 'preact';
import { useState } from 'preact/hooks';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { MentionPopup, useMentionAutocomplete } from '../../conversations/text/MentionPopup';
import type { Member } from '../../conversations/text/mentions';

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
          if (mention.onKeyDown(e, text, caret)) return;
          if (e.key === 'Enter') sent.push(text);
        }}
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
  const options = () => Array.from(root.querySelectorAll('[role="option"]'));
  const on = () => root.querySelector('[aria-selected="true"] .mention-popup__username')?.textContent;
  return { root, field, sent, type, key, options, on };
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
});
