/** The key record as the service answers it; either member may be absent. */
export interface KeyRecord {
  pubKey?: string | null;
  encPrivKey?: string | null;
}

/**
 * The three key operations of the service catalogue, token last, so the catalogue's own functions fit.
 * Failures reject with an error carrying a Russian `message` and the HTTP `status` (0 without a response).
 */
export interface KeysApi {
  keysMe(token: string): Promise<KeyRecord>;
  keysInit(pubKey: string, encPrivKey: string, token: string): Promise<unknown>;
  keysOf(userId: string, token: string): Promise<KeyRecord>;
  /** Many public keys in one request: null for a user without a key; a user the service does not know is left out. */
  keysLookup?(userIds: string[], token: string): Promise<{ keys?: Record<string, string | null> }>;
}
