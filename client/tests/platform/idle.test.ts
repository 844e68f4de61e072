import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { holdIdleWork, whenIdle } from '../../core/platform/idle';

describe('idle work held while a screen is built', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('runs on the next idle moment when nothing holds it', () => {
    const work = vi.fn();
    whenIdle(work);
    expect(work).not.toHaveBeenCalled();
    vi.advanceTimersByTime(0);
    expect(work).toHaveBeenCalledTimes(1);
  });

  it('waits for every hold to end, then for another idle moment', () => {
    const work = vi.fn();
    const first = holdIdleWork();
    const second = holdIdleWork();
    whenIdle(work);
    vi.advanceTimersByTime(100);
    first();
    vi.advanceTimersByTime(100);
    expect(work).not.toHaveBeenCalled();
    second();
    second(); // a second release of the same hold changes nothing
    expect(work).not.toHaveBeenCalled();
    vi.advanceTimersByTime(0);
    expect(work).toHaveBeenCalledTimes(1);
  });

  it('lets held work go once a hold runs out', () => {
    const work = vi.fn();
    holdIdleWork(500);
    whenIdle(work);
    vi.advanceTimersByTime(499);
    expect(work).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    vi.advanceTimersByTime(1);
    expect(work).toHaveBeenCalledTimes(1);
  });

  it('drops held work that was cancelled meanwhile', () => {
    const work = vi.fn();
    const release = holdIdleWork();
    const cancel = whenIdle(work);
    vi.advanceTimersByTime(10);
    cancel();
    release();
    vi.advanceTimersByTime(10);
    expect(work).not.toHaveBeenCalled();
  });
});
