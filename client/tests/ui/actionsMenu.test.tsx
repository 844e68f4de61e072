// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ActionsMenu, type ActionItem } from '../../ui/ActionsMenu';

function mount(items: Array<ActionItem | false>) {
  const root = document.createElement('div');
  document.body.append(root);
  act(() => render(<ActionsMenu label="Действия с участником Клара" menuLabel="Действия" class="anchor" items={items} />, root));
  const trigger = root.querySelector<HTMLButtonElement>('button[aria-label="Действия с участником Клара"]')!;
  return { root, trigger, open: () => act(() => trigger.click()) };
}

const menu = () => document.querySelector('[role="menu"]');
const entries = () => [...document.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')];

afterEach(() => {
  act(() => render(null, document.body.firstElementChild!));
  document.body.innerHTML = '';
});

describe('the actions menu', () => {
  it('lists the items given, leaving out the withheld ones, with a line before a separated item and danger marked', () => {
    const { trigger, open } = mount([
      { label: 'Профиль', run: () => {} },
      false,
      { label: 'Заблокировать', danger: true, separated: true, run: () => {} },
    ]);
    expect(trigger.getAttribute('aria-expanded')).toBe('false');
    expect(menu()).toBeNull();
    open();
    expect(trigger.getAttribute('aria-expanded')).toBe('true');
    expect(menu()!.getAttribute('aria-label')).toBe('Действия');
    expect(entries().map((b) => [b.textContent, b.classList.contains('menu-item--danger')])).toEqual([
      ['Профиль', false],
      ['Заблокировать', true],
    ]);
    expect(menu()!.children[1].getAttribute('role')).toBe('separator');
  });

  it('choosing an item closes the menu and runs that item once', () => {
    const kept = vi.fn();
    const chosen = vi.fn();
    const { open } = mount([
      { label: 'Профиль', run: kept },
      { label: 'Удалить', run: chosen },
    ]);
    open();
    act(() => entries()[1].click());
    expect(chosen).toHaveBeenCalledTimes(1);
    expect(kept).not.toHaveBeenCalled();
    expect(menu()).toBeNull();
  });

  it('closes on a press outside but not on one inside', () => {
    const { open } = mount([{ label: 'Профиль', run: () => {} }]);
    open();
    act(() => void menu()!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(menu()).not.toBeNull();
    act(() => void document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(menu()).toBeNull();
  });

  it('closes on Esc and gives focus back to its button', () => {
    const { trigger, open } = mount([{ label: 'Профиль', run: () => {} }]);
    open();
    entries()[0].focus();
    act(() => void document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(menu()).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });
});
