// @vitest-environment jsdom
import { render } from 'preact';
import { useState } from 'preact/hooks';
import { act } from 'preact/test-utils';
import { expect, it } from 'vitest';
import { Modal } from '../../ui/Modal';

function Stacked() {
  const [outer, setOuter] = useState(true);
  const [inner, setInner] = useState(true);
  return (
    <>
      {outer && (
        <Modal title="Профиль" onClose={() => setOuter(false)}>
          профиль
        </Modal>
      )}
      {inner && (
        <Modal title="Подтверждение" onClose={() => setInner(false)}>
          вопрос
        </Modal>
      )}
    </>
  );
}

const titles = () => [...document.querySelectorAll('[role="dialog"]')].map((d) => d.getAttribute('aria-label'));
const esc = () => act(() => void document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));

it('Esc closes only the dialog on top, then the one beneath', () => {
  const root = document.createElement('div');
  document.body.append(root);
  act(() => render(<Stacked />, root));
  expect(titles()).toEqual(['Профиль', 'Подтверждение']);
  esc();
  expect(titles()).toEqual(['Профиль']);
  esc();
  expect(titles()).toEqual([]);
  render(null, root);
});
