import { base64ToBytes, bytesToBase64 } from '../keys/base64';
import { IV_LENGTH, randomBytes } from '../keys/keyCrypto';

export const ENVELOPE_PREFIX = 'e2e:v1:';

export function isEnvelope(content: unknown): content is string {
  return typeof content === 'string' && content.startsWith(ENVELOPE_PREFIX);
}

/** `e2e:v1:` + base64(vector ‖ AES-GCM ciphertext with tag) of the text's UTF-8 bytes. */
export async function sealText(key: CryptoKey, text: string): Promise<string> {
  const iv = randomBytes(IV_LENGTH);
  const sealed = new Uint8Array(
    await globalThis.crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(text)),
  );
  const out = new Uint8Array(IV_LENGTH + sealed.length);
  out.set(iv, 0);
  out.set(sealed, IV_LENGTH);
  return ENVELOPE_PREFIX + bytesToBase64(out);
}

/** A leading U+FEFF is part of what the sender typed, not a byte-order mark to drop. */
const TEXT = new TextDecoder('utf-8', { ignoreBOM: true });

/** Decrypts an envelope; rejects on damaged base64, a wrong key or a tag mismatch. Invalid UTF-8 becomes U+FFFD. */
export async function openText(key: CryptoKey, envelope: string): Promise<string> {
  const bytes = base64ToBytes(envelope.slice(ENVELOPE_PREFIX.length));
  if (bytes.length < IV_LENGTH) throw new Error('envelope is too short');
  const plain = await globalThis.crypto.subtle.decrypt(
    { name: 'AES-GCM', iv: bytes.subarray(0, IV_LENGTH) },
    key,
    bytes.subarray(IV_LENGTH),
  );
  return TEXT.decode(plain);
}
