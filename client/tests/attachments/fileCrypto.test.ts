import { describe, expect, it } from 'vitest';
import { decryptBytes, encryptFile, openEncrypted } from '../../widgets/attachments/fileCrypto';
import { base64ToBytes } from '../../core/keys/base64';

const original = () => {
  // A structured picture-like file: repeated rows so that plain copying would show long runs.
  const bytes = new Uint8Array(64 * 1024);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7) % 256;
  return new File([bytes], 'снимок.png', { type: 'image/png' });
};

/** Whether any 16-byte window of `needle` occurs in `hay`. */
function sharesRun(hay: Uint8Array, needle: Uint8Array, run = 16): boolean {
  const seen = new Set<string>();
  for (let i = 0; i + run <= needle.length; i++) seen.add(needle.subarray(i, i + run).join(','));
  for (let i = 0; i + run <= hay.length; i++) if (seen.has(hay.subarray(i, i + run).join(','))) return true;
  return false;
}

describe('file encryption', () => {
  it('stores vector ‖ ciphertext ‖ tag under the chosen name and type, with a 32-byte key, and opens back', async () => {
    const file = original();
    const sealed = await encryptFile(file);
    expect(sealed.file.name).toBe('снимок.png');
    expect(sealed.file.type).toBe('image/png');
    expect(sealed.file.size).toBe(12 + file.size + 16);
    expect(base64ToBytes(sealed.key)).toHaveLength(32);
    const plain = await decryptBytes(await sealed.file.arrayBuffer(), sealed.key, 'image/png');
    expect(plain.type).toBe('image/png');
    expect(new Uint8Array(await plain.arrayBuffer())).toEqual(new Uint8Array(await file.arrayBuffer()));
  });

  it('uses a fresh key and vector for every file, and no 16-byte run of the original survives', async () => {
    const file = original();
    const [a, b] = await Promise.all([encryptFile(file), encryptFile(file)]);
    expect(a.key).not.toBe(b.key);
    const bytesA = new Uint8Array(await a.file.arrayBuffer());
    const bytesB = new Uint8Array(await b.file.arrayBuffer());
    expect(bytesA.subarray(0, 12)).not.toEqual(bytesB.subarray(0, 12));
    expect(sharesRun(bytesA, new Uint8Array(await file.arrayBuffer()))).toBe(false);
    // The check itself finds a run when there is one.
    expect(sharesRun(new Uint8Array(await file.arrayBuffer()).subarray(100, 200), new Uint8Array(await file.arrayBuffer()))).toBe(true);
  });

  it.each([
    ['another key', async (bytes: Uint8Array) => [bytes, (await encryptFile(original())).key] as const],
    ['a key of the wrong length', async (bytes: Uint8Array) => [bytes, 'AAAA'] as const],
    ['a key that is not base64', async (bytes: Uint8Array) => [bytes, '!!!!'] as const],
    ['a flipped byte', async (bytes: Uint8Array, key: string) => [bytes.map((v, i) => (i === 40 ? v ^ 1 : v)), key] as const],
    ['a cut-off file', async (bytes: Uint8Array, key: string) => [bytes.subarray(0, 20), key] as const],
  ])('refuses %s', async (_name, spoil) => {
    const sealed = await encryptFile(original());
    const [bytes, key] = await spoil(new Uint8Array(await sealed.file.arrayBuffer()), sealed.key);
    await expect(decryptBytes(bytes, key, 'image/png')).rejects.toBeTruthy();
  });

  it('fetches before opening, and a failed fetch fails the opening', async () => {
    const sealed = await encryptFile(original());
    const body = await sealed.file.arrayBuffer();
    const asked: string[] = [];
    const blob = await openEncrypted('/uploads/x.png', sealed.key, 'image/png', async (url) => (asked.push(url), body));
    expect(asked).toEqual(['/uploads/x.png']);
    expect(blob.size).toBe(64 * 1024);
    await expect(openEncrypted('/uploads/x.png', sealed.key, 'image/png', () => Promise.reject(new Error('HTTP 404')))).rejects.toThrow();
  });
});
