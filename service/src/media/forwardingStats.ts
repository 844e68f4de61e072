/** Time from a packet's arrival at the media server to its hand-over to every subscriber's socket. */
export class ForwardingStats {
  private delays: number[] = [];
  private packets = 0;

  add(ms: number): void {
    this.packets += 1;
    // A bounded sample is enough for the median and the 95th percentile of one reporting period.
    if (this.delays.length < 50_000) this.delays.push(ms);
  }

  /** The period's figures; the period starts anew. */
  take(): { packets: number; medianMs: number; p95Ms: number } {
    const sorted = this.delays.sort((a, b) => a - b);
    const at = (q: number) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : 0);
    const out = { packets: this.packets, medianMs: at(0.5), p95Ms: at(0.95) };
    this.delays = [];
    this.packets = 0;
    return out;
  }
}
