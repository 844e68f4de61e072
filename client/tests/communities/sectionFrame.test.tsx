// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { CommunityFrameContext } from '../../communities/communityContext';
import { SectionFrame } from '../../communities/SectionFrame';

function screenWidth(narrow: boolean) {
  window.matchMedia = ((query: string) => ({
    matches: narrow && query.includes('max-width'),
    addEventListener() {},
    removeEventListener() {},
  })) as unknown as typeof window.matchMedia;
}

function mount(withSlot: boolean) {
  const root = document.createElement('div');
  const slot = document.createElement('div');
  document.body.append(root, slot);
  act(() =>
    render(
      <CommunityFrameContext.Provider value={{ server: { id: 's', name: 'Клуб', ownerId: 'o' }, toolSlot: withSlot ? slot : null }}>
        <SectionFrame right={<p>Справка</p>}>
          <p>Лента</p>
        </SectionFrame>
      </CommunityFrameContext.Provider>,
      root,
    ),
  );
  return { root, slot };
}
const toggle = (el: Element) => el.querySelector<HTMLButtonElement>('button[aria-label="Показать панель"]');

afterEach(() => {
  document.body.innerHTML = '';
});

describe('the section frame', () => {
  it('shows the right panel beside the main column on wide screens, without a toggle', () => {
    screenWidth(false);
    const { root, slot } = mount(true);
    expect(root.querySelector('.section-frame__right')?.textContent).toBe('Справка');
    expect(toggle(document.body)).toBeNull();
    expect(slot.childElementCount).toBe(0);
  });

  it.each([
    ['in the frame’s slot when it has one', true],
    ['at the top of the main column otherwise', false],
  ])('on narrow screens puts "Панель" %s and opens the panel as a drawer', (_where, withSlot) => {
    screenWidth(true);
    const { root, slot } = mount(withSlot);
    const button = toggle(withSlot ? slot : root.querySelector('.section-frame__main')!);
    expect(button?.textContent).toBe('Панель');
    expect(root.textContent).not.toContain('Справка');
    act(() => button!.click());
    expect(root.querySelector('.section-frame__drawer')?.textContent).toContain('Справка');
    act(() => root.querySelector<HTMLButtonElement>('.section-frame__drawer button[aria-label="Закрыть"]')!.click());
    expect(root.querySelector('.section-frame__drawer')).toBeNull();
    act(() => button!.click());
    act(() => {
      root.querySelector('[data-testid="section-backdrop"]')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(root.querySelector('.section-frame__drawer')).toBeNull();
  });
});
