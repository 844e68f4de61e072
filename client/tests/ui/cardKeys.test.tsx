// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { expect, it } from 'vitest';
import { cardKeys } from '../../ui/cardKeys';

it('Enter or Space opens a card only when the card itself has the focus, never from a button inside it', () => {
  const root = document.createElement('div');
  document.body.append(root);
  const opened: string[] = [];
  act(() =>
    render(
      <div role="button" tabIndex={0} data-testid="card" onKeyDown={cardKeys(() => opened.push('card'))}>
        <button type="button">Написать</button>
      </div>,
      root,
    ),
  );
  const key = (el: Element, k: string) => el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
  const card = root.querySelector('[data-testid="card"]')!;
  const inner = root.querySelector('button')!;
  for (const k of ['Enter', ' ']) key(inner, k);
  expect(opened).toEqual([]);
  key(card, 'Tab');
  expect(opened).toEqual([]);
  for (const k of ['Enter', ' ']) key(card, k);
  expect(opened).toEqual(['card', 'card']);
  render(null, root);
  root.remove();
});
