type IdleScheduler = (callback: () => void, options?: { timeout: number }) => number;

/**
 * Runs `work` when the page is next idle, or after `timeoutMs` at the latest; without idle callbacks (tests,
 * older engines) on the next turn of the event loop. Returns a cancel function.
 */
export function whenIdle(work: () => void, timeoutMs = 1000): () => void {
  const scope = globalThis as { requestIdleCallback?: IdleScheduler; cancelIdleCallback?: (id: number) => void };
  if (scope.requestIdleCallback && scope.cancelIdleCallback) {
    const id = scope.requestIdleCallback(work, { timeout: timeoutMs });
    const cancel = scope.cancelIdleCallback;
    return () => cancel(id);
  }
  const timer = setTimeout(work, 0);
  return () => clearTimeout(timer);
}
