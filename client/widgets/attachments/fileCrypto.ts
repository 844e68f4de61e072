import { base64ToBytes, bytesToBase64 } from '../../core/keys/base64';
import { IV_LENGTH, randomBytes } from '../../core/keys/keyCrypto';

const KEY_BYTES = 32;
const TAG_BYTES = 16;

export interface EncryptedFile {
  /** Vector ‖ AES-GCM output, under the chosen file's name and type. */
  file: File;
  /** The raw 32-byte key, base64; it travels only inside the sealed message. */
  key: string;
}

const subtle = () => globalThis.crypto.subtle;

/** Encrypts a file under a fresh AES-256-GCM key of its own. */
export async function encryptFile(input: Blob & { name?: string }): Promise<EncryptedFile> {
  const raw = randomBytes(KEY_BYTES);
  const key = await subtle().importKey('raw', raw, 'AES-GCM', false, ['encrypt']);
  const iv = randomBytes(IV_LENGTH);
  const sealed = new Uint8Array(await subtle().encrypt({ name: 'AES-GCM', iv }, key, await input.arrayBuffer()));
  const out = new Uint8Array(IV_LENGTH + sealed.length);
  out.set(iv, 0);
  out.set(sealed, IV_LENGTH);
  const file = new File([out], input.name ?? 'file', { type: input.type });
  return { file, key: bytesToBase64(raw) };
}

/** Opens fetched bytes with a base64 key; rejects on a malformed key, short input or a tag mismatch. */
export async function decryptBytes(bytes: ArrayBuffer | Uint8Array, keyBase64: string, type: string): Promise<Blob> {
  return new Blob([await decryptToBuffer(bytes, keyBase64)], { type });
}

/** The plain bytes of `decryptBytes`, for a caller that reads them before they become a local object. */
export async function decryptToBuffer(bytes: ArrayBuffer | Uint8Array, keyBase64: string): Promise<ArrayBuffer> {
  const raw = base64ToBytes(keyBase64);
  if (raw.length !== KEY_BYTES) throw new Error('file key must be 32 bytes');
  // Fetched bytes always sit in a plain ArrayBuffer, never a shared one.
  const data = (bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes)) as Uint8Array<ArrayBuffer>;
  if (data.length < IV_LENGTH + TAG_BYTES) throw new Error('encrypted file is too short');
  const key = await subtle().importKey('raw', raw, 'AES-GCM', false, ['decrypt']);
  // Views, not copies: a picture of several megabytes is not duplicated before it is decrypted.
  return subtle().decrypt({ name: 'AES-GCM', iv: data.subarray(0, IV_LENGTH) }, key, data.subarray(IV_LENGTH));
}

export type FetchBytes = (url: string) => Promise<ArrayBuffer>;

const localObjects = new Map<string, Blob>();

/** Makes a local object URL for decrypted bytes; `releaseLocal` frees it. */
export function makeLocal(blob: Blob): string {
  const url = URL.createObjectURL(blob);
  localObjects.set(url, blob);
  return url;
}

export function releaseLocal(url: string): void {
  localObjects.delete(url);
  URL.revokeObjectURL(url);
}

/**
 * The browser's own fetch, failing on any answer that is not 2xx. A local object made here is read directly:
 * the desktop's content policy does not let fetch reach blob: URLs.
 */
export const fetchBytes: FetchBytes = async (url) => {
  const local = localObjects.get(url);
  if (local) return local.arrayBuffer();
  const res = await fetch(url);
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  return res.arrayBuffer();
};

/** Fetches and decrypts an encrypted attachment into a local object of the message's type. */
export async function openEncrypted(url: string, keyBase64: string, type: string, get: FetchBytes = fetchBytes): Promise<Blob> {
  return decryptBytes(await get(url), keyBase64, type);
}
