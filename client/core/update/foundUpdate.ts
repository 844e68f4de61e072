/** The host's answer to a check that found a newer release. */
export interface FoundUpdate {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
}

/**
 * Reads the result of `plugin:updater|check`: null when there is no newer release, the record when
 * there is. Anything else is not an answer the offer can work with and is reported as a failed check.
 */
export function readCheckResult(value: unknown): FoundUpdate | null {
  if (value === null || value === undefined) return null;
  if (typeof value !== 'object') throw new Error('unexpected check result');
  const r = value as Record<string, unknown>;
  if (typeof r.rid !== 'number' || typeof r.version !== 'string' || r.version === '') {
    throw new Error('unexpected check result');
  }
  return {
    rid: r.rid,
    currentVersion: typeof r.currentVersion === 'string' ? r.currentVersion : '',
    version: r.version,
    date: typeof r.date === 'string' ? r.date : null,
    body: typeof r.body === 'string' ? r.body : null,
  };
}
