/** Connection quality from WebRTC statistics: a smoothed ping and the packet loss since the last round. */

export type Quality = 'excellent' | 'good' | 'poor' | 'unknown' | 'lost';

export interface QualityReport {
  ping: number | null;
  quality: Quality;
}

export interface PacketTotals {
  received: number;
  lost: number;
}

/** The round-trip time and inbound packet totals that one statistics report gives. */
export interface StatsReading {
  rttMs: number | null;
  totals: PacketTotals;
}

type StatsEntry = Record<string, unknown>;

/**
 * Reads a statistics report: the current round-trip time of the nominated or selected pair that succeeded
 * (the last one in the report wins), and packets received and lost over every inbound RTP stream.
 */
export function readStats(report: Iterable<StatsEntry>): StatsReading {
  let rttMs: number | null = null;
  const totals = { received: 0, lost: 0 };
  for (const s of report) {
    if (s.type === 'candidate-pair' && (s.nominated === true || s.selected === true) && s.state === 'succeeded' && typeof s.currentRoundTripTime === 'number') {
      rttMs = s.currentRoundTripTime * 1000;
    }
    if (s.type === 'inbound-rtp') {
      if (typeof s.packetsReceived === 'number') totals.received += s.packetsReceived;
      if (typeof s.packetsLost === 'number') totals.lost += Math.max(0, s.packetsLost);
    }
  }
  return { rttMs, totals };
}

export const PING_SAMPLES = 4;

/** Keeps the last samples and rates the connection; one instance per transport. */
export class QualityMeter {
  private samples: number[] = [];
  private previous: PacketTotals | null = null;

  add(reading: StatsReading): QualityReport {
    if (reading.rttMs !== null) {
      this.samples.push(reading.rttMs);
      if (this.samples.length > PING_SAMPLES) this.samples.shift();
    }
    const ping = this.samples.length >= 2 ? Math.round(this.samples.reduce((a, b) => a + b, 0) / this.samples.length) : null;
    let loss = 0;
    if (this.previous) {
      const received = Math.max(0, reading.totals.received - this.previous.received);
      const lost = Math.max(0, reading.totals.lost - this.previous.lost);
      if (received + lost > 0) loss = lost / (received + lost);
    }
    this.previous = { ...reading.totals };
    return { ping, quality: rate(ping, loss) };
  }
}

export function rate(ping: number | null, loss: number): Quality {
  if (ping === null) return 'unknown';
  if (ping < 100 && loss < 0.02) return 'excellent';
  if (ping < 250 && loss < 0.05) return 'good';
  return 'poor';
}
