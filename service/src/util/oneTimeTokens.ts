import { newSecret } from './ids.js';

/**
 * Short-lived single-use tokens kept in memory, each standing for a grant: spent by its first use, so a token
 * that leaks from a log, a browser history or a closed tab opens nothing later.
 */
export class OneTimeTokens<Grant> {
  private readonly grants = new Map<string, { grant: Grant; expiresAt: number }>();

  constructor(
    private readonly lifetimeMs: number,
    private readonly now: () => number = Date.now,
  ) {}

  issue(grant: Grant): string {
    this.sweep();
    const token = newSecret();
    this.grants.set(token, { grant, expiresAt: this.now() + this.lifetimeMs });
    return token;
  }

  /** The grant of a live token, which is used up by this call; undefined for an unknown or expired one. */
  redeem(token: string): Grant | undefined {
    const entry = this.grants.get(token);
    if (!entry) return undefined;
    this.grants.delete(token);
    return entry.expiresAt > this.now() ? entry.grant : undefined;
  }

  private sweep(): void {
    const now = this.now();
    for (const [token, entry] of this.grants) if (entry.expiresAt <= now) this.grants.delete(token);
  }
}
