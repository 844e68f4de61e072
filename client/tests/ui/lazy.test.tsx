// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { lazyComponent } from '../../ui/lazy';

const Hello = ({ name }: { name: string }) => <p>Привет, {name}</p>;
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

describe('lazy components', () => {
  it('show "Загрузка…" until the code arrives, then the component', async () => {
    let arrive!: () => void;
    const Lazy = lazyComponent(() => new Promise<typeof Hello>((ok) => (arrive = () => ok(Hello))));
    const root = document.createElement('div');
    act(() => render(<Lazy name="Анна" />, root));
    expect(root.textContent).toBe('Загрузка…');
    arrive();
    await flush();
    expect(root.textContent).toBe('Привет, Анна');
  });

  it('show the component when a preload finished before the first mount', async () => {
    let loads = 0;
    const Lazy = lazyComponent(async () => {
      loads++;
      return Hello;
    });
    Lazy.preload();
    await flush();
    const root = document.createElement('div');
    act(() => render(<Lazy name="Борис" />, root));
    await flush();
    expect(root.textContent).toBe('Привет, Борис');
    expect(loads).toBe(1);
  });

  it('show the component when a preload lands between the first render and its effects', async () => {
    let arrive!: () => void;
    const Lazy = lazyComponent(() => new Promise<typeof Hello>((ok) => (arrive = () => ok(Hello))));
    Lazy.preload();
    const root = document.createElement('div');
    await act(async () => {
      render(<Lazy name="Вера" />, root);
      arrive();
      for (let i = 0; i < 5; i++) await Promise.resolve();
    });
    await flush();
    expect(root.textContent).toBe('Привет, Вера');
  });

  it('show an error with a retry when the code cannot be fetched, and the component once a retry succeeds', async () => {
    let loads = 0;
    const Lazy = lazyComponent(async () => {
      loads++;
      if (loads === 1) throw new TypeError('Failed to fetch dynamically imported module');
      return Hello;
    });
    const root = document.createElement('div');
    act(() => render(<Lazy name="Глеб" />, root));
    await flush();
    expect(root.querySelector('[role="alert"]')?.textContent).toBe('Не удалось загрузить экран. Повторить');
    act(() => root.querySelector('button')!.click());
    await flush();
    expect(root.textContent).toBe('Привет, Глеб');
    expect(loads).toBe(2);
  });

  it('quiet: show nothing while loading and after a failed fetch, and try again by themselves until the code arrives', async () => {
    let loads = 0;
    const Lazy = lazyComponent(
      async () => {
        loads++;
        if (loads < 3) throw new TypeError('Failed to fetch dynamically imported module');
        return Hello;
      },
      { quiet: true, retryMs: 30 },
    );
    const root = document.createElement('div');
    act(() => render(<Lazy name="Дина" />, root));
    expect(root.innerHTML).toBe('');
    await flush();
    expect([loads, root.innerHTML]).toEqual([1, '']);
    while (loads < 3) await flush();
    await flush();
    expect(root.textContent).toBe('Привет, Дина');
    expect(loads).toBe(3);
    act(() => render(null, root));
  });

  it('quiet: a piece unmounted while waiting to try again asks no more', async () => {
    let loads = 0;
    const Lazy = lazyComponent(
      async (): Promise<typeof Hello> => {
        loads++;
        throw new TypeError('Failed to fetch dynamically imported module');
      },
      { quiet: true, retryMs: 30 },
    );
    const root = document.createElement('div');
    act(() => render(<Lazy name="Ева" />, root));
    await flush();
    expect(loads).toBe(1);
    act(() => render(null, root));
    await act(() => new Promise((r) => setTimeout(r, 120)));
    expect(loads).toBe(1);
  });
});
