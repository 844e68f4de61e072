// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MainShellProps } from '../../app/shell/MainShell';

// The signed-in shell's chunk, under the test's control: it arrives when `shellChunk.arrive()` is called, or fails
// while `shellChunk.failing` is set, as a dropped connection fails a dynamic import.
const shellChunk = vi.hoisted(() => {
  const state = { failing: false, loads: 0, arrive: () => {}, arrived: Promise.resolve() };
  const reset = () => {
    state.arrived = new Promise<void>((ok) => (state.arrive = ok));
  };
  reset();
  return Object.assign(state, { reset });
});

vi.mock('../../app/pageKeys', () => ({
  pageKeyManager: { bindAndLoad: () => undefined, setUp: async () => undefined },
  pageEnvelope: {},
}));

const USER = { id: 'u1', username: 'anna', displayName: 'Анна' };
const ANSWERS: Record<string, unknown> = {
  '/auth/me': { user: USER },
  '/dm': { conversations: [] },
  '/unread': { dms: {} },
  '/servers': { servers: [] },
  '/group-dms': { groups: [] },
};
let asked: string[] = [];
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

beforeEach(() => {
  // A fresh App each time: the lazy shell keeps the code it once loaded.
  vi.resetModules();
  vi.doMock('../../app/shell/MainShell', async () => {
    shellChunk.loads++;
    await shellChunk.arrived;
    if (shellChunk.failing) throw new TypeError('Failed to fetch dynamically imported module');
    // What the shell does with the loads started for it: the store takes them instead of asking again.
    function MainShell({ gate, takeWarmLoads }: MainShellProps) {
      const loads = takeWarmLoads?.(gate.token.value);
      return <p data-shell>{loads ? `оболочка, списки: ${Object.keys(loads).sort().join(',')}` : 'оболочка без списков'}</p>;
    }
    return { MainShell };
  });
  asked = [];
  shellChunk.reset();
  shellChunk.failing = false;
  shellChunk.loads = 0;
  localStorage.setItem('token', 'stored-token');
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => {
      const path = new URL(url).pathname;
      asked.push(path);
      return new Response(JSON.stringify(ANSWERS[path] ?? {}), { status: 200, headers: { 'Content-Type': 'application/json' } });
    }),
  );
});
afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

async function mountApp(): Promise<{ root: HTMLElement; close: () => void }> {
  const { App } = await import('../../app/App');
  const root = document.createElement('div');
  document.body.append(root);
  act(() => render(<App />, root));
  return {
    root,
    close: () => {
      act(() => render(null, root));
      root.remove();
    },
  };
}

describe('a start with a stored session', () => {
  it('asks for the token check and the home lists before the shell code has arrived, and hands those loads to the shell', async () => {
    const app = await mountApp();
    try {
      await flush();
      expect(shellChunk.loads).toBe(1);
      expect(asked.sort()).toEqual(['/auth/me', '/dm', '/group-dms', '/servers', '/unread']);
      expect(app.root.textContent).toBe('Загрузка…');

      shellChunk.arrive();
      await vi.waitFor(async () => {
        await flush();
        expect(app.root.textContent).toBe('оболочка, списки: getServers,getUnread,listConversations,listGroupDms');
      });
      // The shell used the answers already asked for: nothing was asked twice.
      expect(asked.filter((p) => p === '/dm')).toHaveLength(1);
    } finally {
      app.close();
    }
  });

  it('shows a Russian error with a retry when the shell code cannot be fetched, and keeps the started loads for the retry', async () => {
    shellChunk.failing = true;
    const app = await mountApp();
    try {
      shellChunk.arrive();
      await vi.waitFor(async () => {
        await flush();
        expect(app.root.textContent).toContain('Не удалось загрузить экран.');
      });
      const retry = [...app.root.querySelectorAll('button')].find((b) => b.textContent === 'Повторить');
      expect(retry).toBeDefined();

      shellChunk.failing = false;
      act(() => retry!.click());
      await vi.waitFor(async () => {
        await flush();
        expect(app.root.textContent).toBe('оболочка, списки: getServers,getUnread,listConversations,listGroupDms');
      });
      expect(shellChunk.loads).toBeGreaterThan(1);
      expect(asked.filter((p) => p === '/dm')).toHaveLength(1);
    } finally {
      app.close();
    }
  });
});
