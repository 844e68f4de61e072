// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { memoryStore } from '../../core/platform/keyValueStore';
import { MediaPicker, type ChosenMedia, type PickerTab } from '../../widgets/picker/MediaPicker';
import type { GifItem, GifKind, GifPage } from '../../widgets/picker/gifTypes';
import { pickedRecently } from '../../widgets/picker/pickerStorage';
import { EMOJI_CATEGORIES } from '../../widgets/text/emojiCatalogue';

const item = (id: string, kind = 'g'): GifItem => ({
  id,
  url: `https://gif.test/${kind}${id}.gif`,
  preview: `https://gif.test/${kind}${id}-small.gif`,
  title: `Тайтл ${id}`,
  width: 100,
  height: 100,
});

interface Call {
  q: string;
  page: number;
  kind: GifKind;
  resolve: (p: GifPage) => void;
  reject: (e: Error) => void;
}

function mount(tab: PickerTab, allowGifs = true) {
  const calls: Call[] = [];
  const chosen: Array<string | ChosenMedia> = [];
  const closed = vi.fn();
  const storage = memoryStore();
  // A fresh session store each mount gives a fresh cache, so no test sees another's answers.
  const session = memoryStore();
  const root = document.createElement('div');
  document.body.appendChild(root);
  let current = tab;
  const draw = () =>
    render(
      <MediaPicker
        tab={current}
        allowGifs={allowGifs}
        userId="u1"
        onTab={(t) => {
          current = t;
          draw();
        }}
        onEmoji={(e) => chosen.push(e)}
        onMedia={(m) => chosen.push(m)}
        onClose={closed}
        deps={{
          storage,
          session,
          resolveUrl: (p) => `http://svc.test${p}`,
          search: (q, page, kind) => new Promise((resolve, reject) => calls.push({ q, page, kind, resolve, reject })),
        }}
      />,
      root,
    );
  act(draw);
  return { root, calls, chosen, closed, storage, redraw: () => act(draw) };
}

const settle = () => act(async () => void (await Promise.resolve()));
const typeInto = (input: HTMLInputElement, value: string) =>
  act(() => {
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });

describe('media picker', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    // jsdom has no media queries: this is a wide screen.
    window.matchMedia = ((query: string) =>
      ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} }) as unknown as MediaQueryList) as typeof window.matchMedia;
  });
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  it('shows the whole emoji catalogue in order, counts a chosen emoji and lists it under "Часто используемые"', () => {
    const p = mount('emoji');
    const headings = Array.from(p.root.querySelectorAll('h3')).map((h) => h.textContent);
    expect(headings).toEqual(EMOJI_CATEGORIES.map((c) => c.name));
    const buttons = p.root.querySelectorAll<HTMLButtonElement>('.picker__emoji');
    expect(buttons).toHaveLength(EMOJI_CATEGORIES.reduce((n, c) => n + c.emoji.length, 0));
    act(() => buttons[3]!.click());
    expect(p.chosen).toEqual(['😁']);
    p.redraw();
    const frequent = p.root.querySelector('[data-testid="picker-frequent"]')!;
    expect(frequent.querySelector('h3')!.textContent).toBe('Часто используемые');
    expect(frequent.querySelector('button')!.getAttribute('aria-label')).toBe('😁');
    expect(JSON.parse(p.storage.get('smk:media:freq:emoji:u1')!)[0]).toMatchObject({ item: '😁', n: 1 });
  });

  it('warms both trending lists, searches 350 ms after the last change and ignores an older answer', async () => {
    const p = mount('gifs');
    expect(p.calls.map((c) => `${c.kind}|${c.q}|${c.page}`)).toEqual(['gifs||1', 'stickers||1']);
    const input = p.root.querySelector<HTMLInputElement>('input')!;
    expect(input.placeholder).toBe('Поиск гифок…');
    typeInto(input, 'ко');
    act(() => void vi.advanceTimersByTime(200));
    typeInto(input, ' кот ');
    act(() => void vi.advanceTimersByTime(349));
    expect(p.calls).toHaveLength(2);
    act(() => void vi.advanceTimersByTime(1));
    expect(p.calls.at(-1)).toMatchObject({ q: 'кот', page: 1, kind: 'gifs' });
    // The trending answer arrives after the search started: it must not replace the search results.
    p.calls.at(-1)!.resolve({ items: [item('c1')], hasNext: false });
    await settle();
    p.calls[0]!.resolve({ items: [item('t1'), item('t2')], hasNext: true });
    await settle();
    const titles = Array.from(p.root.querySelectorAll('[data-testid="picker-gif-results"] img')).map((i) => i.getAttribute('alt'));
    expect(titles).toEqual(['Тайтл c1']);
  });

  it('loads the next page near the end when hasNext, shows errors and "Ничего не нашлось"', async () => {
    const p = mount('stickers');
    expect(p.root.querySelector('input')!.placeholder).toBe('Поиск стикеров…');
    expect(p.root.textContent).toContain('Загрузка…');
    p.calls.find((c) => c.kind === 'stickers')!.resolve({ items: [item('1', 's'), item('2', 's')], hasNext: true });
    await settle();
    const scroller = p.root.querySelector<HTMLElement>('[data-testid="picker-results"]')!;
    const geometry = (scrollTop: number) => {
      Object.defineProperty(scroller, 'scrollHeight', { value: 1000, configurable: true });
      Object.defineProperty(scroller, 'clientHeight', { value: 300, configurable: true });
      scroller.scrollTop = scrollTop;
      act(() => void scroller.dispatchEvent(new Event('scroll')));
    };
    geometry(499); // 201 px from the end
    expect(p.calls).toHaveLength(2);
    geometry(500);
    expect(p.calls.at(-1)).toMatchObject({ q: '', page: 2, kind: 'stickers' });
    geometry(600); // a load is running
    expect(p.calls).toHaveLength(3);
    p.calls.at(-1)!.reject(new Error('Сервер недоступен'));
    await settle();
    expect(p.root.textContent).toContain('Сервер недоступен');
    expect(p.root.querySelectorAll('[data-testid="picker-gif-results"] img')).toHaveLength(2);

    typeInto(p.root.querySelector('input')!, 'zzz');
    act(() => void vi.advanceTimersByTime(350));
    p.calls.at(-1)!.resolve({ items: [], hasNext: false });
    await settle();
    expect(p.root.textContent).toContain('Ничего не нашлось');
  });

  it('chooses a sticker with #sticker, keeps favourites first under their headings, and marks the moment', async () => {
    const p = mount('stickers');
    p.calls.find((c) => c.kind === 'stickers')!.resolve({ items: [item('1', 's'), item('2', 's')], hasNext: false });
    await settle();
    act(() => p.root.querySelectorAll<HTMLButtonElement>('[aria-label="В избранное"]')[1]!.click());
    act(() => p.root.querySelector<HTMLButtonElement>('[data-testid="picker-gif-results"] .picker__gif-choose')!.click());
    expect(p.chosen).toEqual([{ url: 'https://gif.test/s1.gif#sticker', title: 'Тайтл 1', width: 100, height: 100 }]);
    expect(pickedRecently()).toBe(true);
    act(() => void vi.advanceTimersByTime(450));
    expect(pickedRecently()).toBe(false);
    p.redraw();
    expect(Array.from(p.root.querySelectorAll('h3')).map((h) => h.textContent)).toEqual(['Избранные', 'Часто используемые', 'Популярные']);
    const first = p.root.querySelector<HTMLImageElement>('.picker__gif img')!;
    expect(first.alt).toBe('Тайтл 2');
    expect(first.getAttribute('loading')).toBe('eager');
    expect(p.root.querySelector('[aria-label="Убрать из избранного"]')).not.toBeNull();
  });

  it('retries a failed preview through the proxy, then the full URL, then marks it failed', async () => {
    const p = mount('gifs');
    p.calls[0]!.resolve({ items: [item('9')], hasNext: false });
    await settle();
    const src = () => p.root.querySelector('[data-testid="picker-gif-results"] img')?.getAttribute('src');
    expect(src()).toBe('https://gif.test/g9-small.gif');
    const fail = () => act(() => void p.root.querySelector('[data-testid="picker-gif-results"] img')!.dispatchEvent(new Event('error')));
    fail();
    expect(src()).toBe(`http://svc.test/gifs/media?url=${encodeURIComponent('https://gif.test/g9-small.gif')}`);
    fail();
    expect(src()).toBe('https://gif.test/g9.gif');
    fail();
    expect(src()).toBeUndefined();
    expect(p.root.querySelector('.picker__gif--failed')).not.toBeNull();
  });

  it('closes on a press outside or Esc, not on its toggle button; GIF tabs are disabled when not allowed', () => {
    const p = mount('emoji', false);
    const toggle = document.createElement('button');
    toggle.setAttribute('data-picker-toggle', '');
    document.body.appendChild(toggle);
    act(() => void toggle.dispatchEvent(new Event('pointerdown', { bubbles: true })));
    act(() => void p.root.querySelector('button')!.dispatchEvent(new Event('pointerdown', { bubbles: true })));
    expect(p.closed).not.toHaveBeenCalled();
    act(() => void document.body.dispatchEvent(new Event('pointerdown', { bubbles: true })));
    act(() => void document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(p.closed).toHaveBeenCalledTimes(2);
    expect(p.calls).toHaveLength(0);
    const tabs = Array.from(p.root.querySelectorAll<HTMLButtonElement>('[role="tab"]'));
    expect(tabs.map((t) => [t.textContent, t.disabled])).toEqual([
      ['Эмодзи', false],
      ['GIF', true],
      ['Стикеры', true],
    ]);
  });
});
