import { openText } from '../envelope/envelopeCipher';
import { deriveSharedKey } from '../keys/keyCrypto';

/**
 * The cryptography that may run away from the screen's thread: the same functions whichever thread calls them,
 * with arguments and results the structured clone carries (keys, texts, byte buffers).
 */
export const cryptoOps = {
  deriveSharedKey,
  /** Every envelope opened with one key; one that cannot be opened comes back as null. */
  async openTexts(key: CryptoKey, envelopes: string[]): Promise<(string | null)[]> {
    return Promise.all(envelopes.map((envelope) => openText(key, envelope).catch(() => null)));
  },
};

export type CryptoOps = typeof cryptoOps;
export type CryptoOpName = keyof CryptoOps;

export interface CryptoRequest {
  id: number;
  op: CryptoOpName;
  args: unknown[];
}

export type CryptoReply = { id: number; ok: true; value: unknown } | { id: number; ok: false; error: string };
