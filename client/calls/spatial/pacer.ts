/**
 * At most one message per gap, always carrying the latest state: a message due sooner than the gap allows is
 * put off until the gap has passed, and messages asked for meanwhile fold into that one. `send` reads the
 * state at the moment it runs.
 */
export class Pacer {
  private lastAt = -Infinity;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly gapMs: number,
    private readonly send: () => void,
    private readonly now: () => number = Date.now,
  ) {}

  push(): void {
    const since = this.now() - this.lastAt;
    if (since >= this.gapMs) {
      this.cancel();
      this.fire();
      return;
    }
    // (Re)scheduled for one gap after the last message.
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.fire();
    }, this.gapMs - since);
  }

  /** Drops the message waiting for its turn, if any. */
  cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  private fire(): void {
    this.lastAt = this.now();
    this.send();
  }
}
