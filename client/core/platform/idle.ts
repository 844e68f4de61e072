type IdleScheduler = (callback: () => void, options?: { timeout: number }) => number;

/** Open holds: while any is open, work queued for an idle moment waits (see `holdIdleWork`). */
let holds = 0;
/** Idle work that came due during a hold, to be queued again for the next idle moment once every hold ends. */
let held: Array<() => void> = [];

function schedule(run: () => void, timeoutMs: number): () => void {
  const scope = globalThis as { requestIdleCallback?: IdleScheduler; cancelIdleCallback?: (id: number) => void };
  if (scope.requestIdleCallback && scope.cancelIdleCallback) {
    const id = scope.requestIdleCallback(run, { timeout: timeoutMs });
    const cancel = scope.cancelIdleCallback;
    return () => cancel(id);
  }
  const timer = setTimeout(run, 0);
  return () => clearTimeout(timer);
}

/**
 * Runs `work` when the page is next idle, or after `timeoutMs` at the latest; without idle callbacks (tests,
 * older engines) on the next turn of the event loop. While a hold is open the work waits for it to end and then
 * for the next idle moment. Returns a cancel function.
 */
export function whenIdle(work: () => void, timeoutMs = 1000): () => void {
  let cancelled = false;
  let cancelScheduled = () => {};
  const run = () => {
    if (cancelled) return;
    if (holds > 0) {
      held.push(() => {
        if (!cancelled) cancelScheduled = schedule(run, timeoutMs);
      });
      return;
    }
    work();
  };
  cancelScheduled = schedule(run, timeoutMs);
  return () => {
    cancelled = true;
    cancelScheduled();
  };
}

/**
 * Keeps idle work back while a screen the user asked for is being built: an idle moment while its first request
 * is under way would otherwise be filled with background work that then stands between the answer and the screen.
 * The hold ends when the returned function is called, or after `maxMs` at the latest, so a screen that never
 * finishes cannot stop background work for good.
 */
export function holdIdleWork(maxMs = 3000): () => void {
  holds++;
  let open = true;
  const release = () => {
    if (!open) return;
    open = false;
    clearTimeout(timer);
    holds--;
    if (holds > 0) return;
    const waiting = held;
    held = [];
    for (const again of waiting) again();
  };
  const timer = setTimeout(release, maxMs);
  return release;
}

/**
 * Calls `then` once the next frame has been drawn; without frames (tests) on the next turn of the event loop. With
 * `atLatestMs`, after that long if no frame comes first: a hidden window draws none, and work that only waits to
 * keep out of a frame's way must still happen there.
 */
export function afterNextPaint(then: () => void, atLatestMs?: number): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    then();
  };
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(once, 0));
  else setTimeout(once, 0);
  if (atLatestMs !== undefined) setTimeout(once, atLatestMs);
}
