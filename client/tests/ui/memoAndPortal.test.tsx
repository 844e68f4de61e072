// @vitest-environment jsdom
import { signal } from '@preact/signals';
import { createContext, render } from 'preact';
import { useContext, useState } from 'preact/hooks';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { memo } from '../../ui/memo';
import { Portal } from '../../ui/Portal';

let root: HTMLElement;
afterEach(() => {
  act(() => render(null, root));
  root.remove();
  document.body.innerHTML = '';
});
function mount(node: preact.ComponentChild) {
  root = document.createElement('div');
  document.body.appendChild(root);
  act(() => render(node, root));
}

describe('memo', () => {
  it('skips a render with the same props, yet redraws for a changed prop, its own state and a signal it reads', () => {
    let renders = 0;
    const count = signal(0);
    let bump: () => void = () => undefined;
    const Row = memo(({ label }: { label: string; shared: object }) => {
      renders++;
      const [n, setN] = useState(0);
      bump = () => setN((x) => x + 1);
      return <p>{`${label} ${n} ${count.value}`}</p>;
    });
    const shared = {};
    let setOuter: (s: string) => void = () => undefined;
    function Parent() {
      const [label, setLabel] = useState('a');
      const [, tick] = useState(0);
      setOuter = (s) => (s === label ? tick((t) => t + 1) : setLabel(s));
      return <Row label={label} shared={shared} />;
    }
    mount(<Parent />);
    expect([renders, root.textContent]).toEqual([1, 'a 0 0']);
    act(() => setOuter('a')); // the parent redraws, the props are the same
    expect(renders).toBe(1);
    act(() => setOuter('b'));
    expect([renders, root.textContent]).toEqual([2, 'b 0 0']);
    act(() => bump());
    expect(root.textContent).toBe('b 1 0');
    act(() => void (count.value = 5));
    expect(root.textContent).toBe('b 1 5');
  });
});

describe('Portal', () => {
  it('draws into another element with the contexts of where it stands, follows updates and leaves nothing behind', () => {
    const Theme = createContext('светлая');
    const slot = document.createElement('section');
    document.body.appendChild(slot);
    const Shown = () => <b>{useContext(Theme)}</b>;
    let setText: (s: string) => void = () => undefined;
    function Screen() {
      const [text, set] = useState('раз');
      setText = set;
      return (
        <Theme.Provider value="тёмная">
          <i>{text}</i>
          <Portal into={slot}>
            <span>{text}</span>
            <Shown />
          </Portal>
        </Theme.Provider>
      );
    }
    mount(<Screen />);
    expect(root.textContent).toBe('раз');
    expect(slot.textContent).toBe('разтёмная');
    act(() => setText('два'));
    expect(slot.textContent).toBe('дватёмная');
    act(() => render(null, root));
    expect(slot.innerHTML).toBe('');
  });
});
