/**
 * A sliding-window count per key: at most `max` events in any `windowMs`. Keys with nothing recent are
 * forgotten as they are met again or when the table grows, so a stream of one-off keys cannot grow it for ever.
 */
export class WindowLimit {
  private readonly seen = new Map<string, number[]>();

  constructor(
    readonly max: number,
    readonly windowMs: number,
    private readonly now: () => number = Date.now,
  ) {}

  /** Counts one event for the key; false (and nothing counted) when the key is already at its limit. */
  allow(key: string): boolean {
    const now = this.now();
    const recent = (this.seen.get(key) ?? []).filter((t) => now - t < this.windowMs);
    if (recent.length >= this.max) {
      this.seen.set(key, recent);
      return false;
    }
    recent.push(now);
    this.seen.set(key, recent);
    if (this.seen.size > 10_000) this.forgetIdle(now);
    return true;
  }

  /** Milliseconds until the key may act again (0 when it may now). */
  waitMs(key: string): number {
    const now = this.now();
    const recent = (this.seen.get(key) ?? []).filter((t) => now - t < this.windowMs);
    if (recent.length < this.max) return 0;
    return Math.max(0, recent[recent.length - this.max]! + this.windowMs - now);
  }

  private forgetIdle(now: number): void {
    for (const [key, times] of this.seen) if (times.every((t) => now - t >= this.windowMs)) this.seen.delete(key);
  }
}
