// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';

// Counts how often the key code's chunk is asked for: a fresh module graph per test makes every ask a real import.
const chunk = vi.hoisted(() => ({ loads: 0 }));

beforeEach(() => {
  vi.resetModules();
  chunk.loads = 0;
  vi.doMock('../../app/pageKeys', () => {
    chunk.loads++;
    return { pageKeyManager: {}, pageEnvelope: {} };
  });
});

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('the key code fetched ahead of a sign-in', () => {
  it.each(['keydown', 'pointerdown', 'input'])('comes at the first %s, not at the start', async (move) => {
    const { fetchKeysOnFirstInput } = await import('../../app/deferredKeys');
    const page = new EventTarget();
    fetchKeysOnFirstInput(page as unknown as Window);
    await settle();
    expect(chunk.loads).toBe(0);
    page.dispatchEvent(new Event(move));
    await settle();
    expect(chunk.loads).toBe(1);
  });

  it('is not fetched after the screen is gone', async () => {
    const { fetchKeysOnFirstInput } = await import('../../app/deferredKeys');
    const page = new EventTarget();
    const cancel = fetchKeysOnFirstInput(page as unknown as Window);
    cancel();
    page.dispatchEvent(new Event('keydown'));
    await settle();
    expect(chunk.loads).toBe(0);
  });
});
