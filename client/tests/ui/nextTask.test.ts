import { describe, expect, it } from 'vitest';
import { nextTask } from '../../ui/nextTask';

describe('nextTask', () => {
  it('resolves after the current task and its microtasks, each caller once and in the order asked', async () => {
    const seen: string[] = [];
    const waits = [nextTask().then(() => seen.push('a')), nextTask().then(() => seen.push('b'))];
    void Promise.resolve().then(() => seen.push('microtask'));
    seen.push('sync');
    await Promise.all(waits);
    expect(seen).toEqual(['sync', 'microtask', 'a', 'b']);
  });

  it('keeps resolving when chained, as a loop of slices chains it', async () => {
    let steps = 0;
    for (let i = 0; i < 50; i++) {
      await nextTask();
      steps++;
    }
    expect(steps).toBe(50);
  });
});
