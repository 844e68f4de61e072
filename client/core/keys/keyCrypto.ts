import { base64ToBytes, bytesToBase64 } from './base64';

/** The identity key pair: ECDH on P-256, private half extractable and good for key agreement only. */
const ECDH_P256: EcKeyImportParams = { name: 'ECDH', namedCurve: 'P-256' };
const AGREEMENT_USAGES: KeyUsage[] = ['deriveKey', 'deriveBits'];

export const PBKDF2_ITERATIONS = 200_000;
export const SALT_LENGTH = 16;
export const IV_LENGTH = 12;
/** Salt and vector precede the ciphertext in a wrapped key blob. */
export const BLOB_HEADER_LENGTH = SALT_LENGTH + IV_LENGTH;
const TAG_LENGTH = 16;

const subtle = (): SubtleCrypto => globalThis.crypto.subtle;

export function randomBytes(length: number): Uint8Array<ArrayBuffer> {
  return globalThis.crypto.getRandomValues(new Uint8Array(length));
}

export async function generateIdentityKeyPair(): Promise<CryptoKeyPair> {
  return subtle().generateKey(ECDH_P256, true, AGREEMENT_USAGES);
}

export async function exportPublicKeyBase64(publicKey: CryptoKey): Promise<string> {
  return bytesToBase64(new Uint8Array(await subtle().exportKey('spki', publicKey)));
}

export async function importPublicKeyBase64(spki: string): Promise<CryptoKey> {
  return subtle().importKey('spki', base64ToBytes(spki), ECDH_P256, true, []);
}

export async function exportPrivateKeyJwk(privateKey: CryptoKey): Promise<JsonWebKey> {
  return subtle().exportKey('jwk', privateKey);
}

export async function importPrivateKeyJwk(jwk: JsonWebKey): Promise<CryptoKey> {
  if (jwk.kty !== 'EC' || typeof jwk.d !== 'string') throw new Error('not an EC private key');
  // The platform refuses usages beyond the key's own `key_ops`; a key saved with fewer keeps those.
  const usages = Array.isArray(jwk.key_ops)
    ? AGREEMENT_USAGES.filter((usage) => jwk.key_ops!.includes(usage))
    : AGREEMENT_USAGES;
  return subtle().importKey('jwk', jwk, ECDH_P256, true, usages);
}

async function passwordKey(password: string, salt: Uint8Array<ArrayBuffer>): Promise<CryptoKey> {
  const material = await subtle().importKey('raw', new TextEncoder().encode(password), 'PBKDF2', false, ['deriveKey']);
  return subtle().deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations: PBKDF2_ITERATIONS },
    material,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

/** Password-wraps the private key: base64 of salt ‖ vector ‖ AES-GCM(PKCS#8) with its tag. */
export async function wrapPrivateKey(privateKey: CryptoKey, password: string): Promise<string> {
  const pkcs8 = new Uint8Array(await subtle().exportKey('pkcs8', privateKey));
  const salt = randomBytes(SALT_LENGTH);
  const iv = randomBytes(IV_LENGTH);
  const key = await passwordKey(password, salt);
  const sealed = new Uint8Array(await subtle().encrypt({ name: 'AES-GCM', iv }, key, pkcs8));
  const blob = new Uint8Array(BLOB_HEADER_LENGTH + sealed.length);
  blob.set(salt, 0);
  blob.set(iv, SALT_LENGTH);
  blob.set(sealed, BLOB_HEADER_LENGTH);
  return bytesToBase64(blob);
}

/** Opens a wrapped key blob; a wrong password fails the tag check and rejects. */
export async function unwrapPrivateKey(blob: string, password: string): Promise<CryptoKey> {
  const bytes = base64ToBytes(blob);
  if (bytes.length < BLOB_HEADER_LENGTH + TAG_LENGTH) throw new Error('wrapped key blob is too short');
  const salt = bytes.slice(0, SALT_LENGTH);
  const iv = bytes.slice(SALT_LENGTH, BLOB_HEADER_LENGTH);
  const key = await passwordKey(password, salt);
  const pkcs8 = await subtle().decrypt({ name: 'AES-GCM', iv }, key, bytes.slice(BLOB_HEADER_LENGTH));
  return subtle().importKey('pkcs8', pkcs8, ECDH_P256, true, AGREEMENT_USAGES);
}

/** The raw 32-byte ECDH secret becomes the AES-256-GCM key as it is, with no further derivation. */
export async function deriveSharedKey(ownPrivateKey: CryptoKey, peerPublicKey: CryptoKey): Promise<CryptoKey> {
  const secret = await subtle().deriveBits({ name: 'ECDH', public: peerPublicKey }, ownPrivateKey, 256);
  return subtle().importKey('raw', secret, { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']);
}
