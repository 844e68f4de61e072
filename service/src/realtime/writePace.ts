/**
 * Paces one user's writes on the realtime channel: a burst goes through at once, then writes are let through
 * at a steady rate, later ones waiting their turn; a user who has more than `maxWaiting` writes waiting is
 * refused. Seeding a long history still works (slower); a flood cannot outrun the rate.
 */
export interface WritePaceSettings {
  perSecond: number;
  burst: number;
  maxWaiting: number;
}

export const DEFAULT_WRITE_PACE: WritePaceSettings = { perSecond: 100, burst: 300, maxWaiting: 300 };

export class WritePace {
  /** Per user: when the next write would be due if writes came only at the steady rate. */
  private readonly due = new Map<string, number>();
  private readonly interval: number;
  private readonly tolerance: number;

  constructor(
    private readonly settings: WritePaceSettings = DEFAULT_WRITE_PACE,
    private readonly now: () => number = Date.now,
  ) {
    this.interval = 1000 / settings.perSecond;
    this.tolerance = (settings.burst - 1) * this.interval;
  }

  /** How long this write must wait, in ms (0: go now); undefined when it is refused. */
  delay(userId: string): number | undefined {
    const now = this.now();
    const due = Math.max(this.due.get(userId) ?? now, now);
    const wait = Math.max(0, due - this.tolerance - now);
    if (wait > this.settings.maxWaiting * this.interval) return undefined;
    this.due.set(userId, due + this.interval);
    if (this.due.size > 10_000) for (const [k, t] of this.due) if (t <= now) this.due.delete(k);
    return wait;
  }
}
