import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { bytesToBase64 } from '../../core/keys/base64';
import { exportPrivateKeyJwk, importPublicKeyBase64, unwrapPrivateKey } from '../../core/keys/keyCrypto';
import { createEnvelope } from '../../core/envelope/envelope';
import { filePayload } from '../../core/envelope/payload';
import { makeDevice } from '../keys/device';
import { keysBackend } from '../keys/backend';
import { recordingApi, type KeysBackend } from '../keys/recordingApi';
import { runPythonPeer } from './pythonPeer';

const CLIENT_PASSWORD = 'Пароль клиента ✓';
const PYTHON_PASSWORD = 'пароль питона — 🐍';

// Each sign-in runs PBKDF2 with 200000 iterations on a machine shared with other work.
vi.setConfig({ testTimeout: 30_000 });

let backend: KeysBackend;
let api: ReturnType<typeof recordingApi>;

beforeAll(async () => {
  backend = await keysBackend();
  return () => backend.stop();
}, 120_000);

beforeEach(() => {
  api = recordingApi(backend.api);
});

async function jwkOfPublic(spki: string) {
  const jwk = await crypto.subtle.exportKey('jwk', await importPublicKeyBase64(spki));
  return { x: jwk.x, y: jwk.y };
}

describe('interoperability with python3-cryptography', () => {
  it('opens a blob Python wrapped, and Python opens the one the client wrapped, with the same password only', async () => {
    const [generated] = await runPythonPeer([{ op: 'generate' }]);
    const [wrapped] = await runPythonPeer([{ op: 'wrap', pkcs8: generated.pkcs8, password: PYTHON_PASSWORD }]);
    expect(wrapped.error).toBeUndefined();

    const key = await unwrapPrivateKey(wrapped.blob, PYTHON_PASSWORD);
    const jwk = await exportPrivateKeyJwk(key);
    expect({ x: jwk.x, y: jwk.y }).toEqual(await jwkOfPublic(generated.spki));
    await expect(unwrapPrivateKey(wrapped.blob, PYTHON_PASSWORD + ' ')).rejects.toThrow();

    // The client's blob, as its first sign-in sends it to the service.
    const user = await backend.register('client');
    await makeDevice(api).manager.setUp(user.token, user.userId, CLIENT_PASSWORD);
    const init = api.calls.find((c) => c.op === 'keysInit')!.args as string[];
    const [opened, wrong] = await runPythonPeer([
      { op: 'unwrap', blob: init[1], password: CLIENT_PASSWORD },
      { op: 'unwrap', blob: init[1], password: 'пароль клиента ✓' },
    ]);
    expect(opened.error).toBeUndefined();
    expect(opened.spki).toBe(init[0]);
    expect(wrong.error).toBe('InvalidTag');
  });

  it('derives the same shared key: envelopes sealed by either side open in the other', async () => {
    // Python's user publishes its key through the service like any client would.
    const [python] = await runPythonPeer([{ op: 'generate' }]);
    const [pyBlob] = await runPythonPeer([{ op: 'wrap', pkcs8: python.pkcs8, password: PYTHON_PASSWORD }]);
    const pythonUser = await backend.register('python');
    await api.keysInit(python.spki, pyBlob.blob, pythonUser.token);

    const user = await backend.register('client');
    const device = makeDevice(api);
    await device.manager.setUp(user.token, user.userId, CLIENT_PASSWORD);
    const clientSpki = (await api.keysMe(user.token)).pubKey!;
    const envelope = createEnvelope(device.manager);
    expect(await envelope.status(pythonUser.userId)).toBe('active');

    const fileKey = bytesToBase64(crypto.getRandomValues(new Uint8Array(32)));
    const texts = [
      'Привет из клиента! Ёжик 🦔, 中文, emoji 👩‍👩‍👧',
      filePayload('подпись к файлу', fileKey),
      filePayload('', fileKey),
      'ж'.repeat(5000),
    ];

    const fromClient = await Promise.all(
      texts.map(async (text) => {
        const result = await envelope.seal(pythonUser.userId, text);
        if (!result.ok || !result.encrypted) throw new Error('the client did not seal');
        return result.content;
      }),
    );
    const openedInPython = await runPythonPeer(
      fromClient.map((content) => ({ op: 'open', pkcs8: python.pkcs8, peerSpki: clientSpki, envelope: content })),
    );
    expect(openedInPython.map((a) => a.error ?? a.text)).toEqual(texts);

    const fromPython = await runPythonPeer(
      texts.map((text) => ({ op: 'seal', pkcs8: python.pkcs8, peerSpki: clientSpki, text })),
    );
    const openedInClient = await Promise.all(fromPython.map((a) => envelope.open(pythonUser.userId, a.envelope)));
    expect(openedInClient).toEqual([
      { text: texts[0], fileKey: null },
      { text: 'подпись к файлу', fileKey },
      { text: '', fileKey },
      { text: texts[3], fileKey: null },
    ]);
  });
});
