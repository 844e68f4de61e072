import { describe, expect, it, vi } from 'vitest';
import { bytesToBase64 } from '../../core/keys/base64';
import { deriveSharedKey, generateIdentityKeyPair } from '../../core/keys/keyCrypto';
import type { EnvelopeKeySource } from '../../core/keys/keyManager';
import { createEnvelope } from '../../core/envelope/envelope';
import { filePayload } from '../../core/envelope/payload';
import { STATUS_TEXTS } from '../../core/envelope/texts';

const LOCKED_PLACEHOLDER = '🔒 Зашифровано — войдите заново, чтобы прочитать';
const UNREADABLE_PLACEHOLDER = '🔒 Не удалось расшифровать';
const SEND_UNENCRYPTED_QUESTION = 'Не удалось зашифровать сообщение сквозным шифрованием. Отправить без E2EE?';

const ALICE = 'alice';
const BOB = 'bob';
const CAROL = 'carol';

/** Real keys for three users; each side sees the shared keys it could derive, as the key manager would give them. */
async function keyRing() {
  const [alice, bob, carol] = await Promise.all([1, 2, 3].map(() => generateIdentityKeyPair()));
  const side = (own: CryptoKeyPair | null, peers: Record<string, CryptoKeyPair>): EnvelopeKeySource => ({
    async hasOwnKey() {
      return own !== null;
    },
    async sharedKey(peerId) {
      const peer = peers[peerId];
      return own && peer ? deriveSharedKey(own.privateKey, peer.publicKey) : null;
    },
  });
  return {
    alice: createEnvelope(side(alice, { [BOB]: bob, [CAROL]: carol })),
    bob: createEnvelope(side(bob, { [ALICE]: alice })),
    carol: createEnvelope(side(carol, { [ALICE]: alice })),
    bobWithoutOwnKey: createEnvelope(side(null, { [ALICE]: alice })),
    bobWithoutPeerKey: createEnvelope(side(bob, {})),
    aliceBobKey: await deriveSharedKey(alice.privateKey, bob.publicKey),
  };
}

async function sealed(envelope: ReturnType<typeof createEnvelope>, peer: string, text: string): Promise<string> {
  const result = await envelope.seal(peer, text);
  if (!result.ok || !result.encrypted) throw new Error(`not sealed: ${JSON.stringify(result)}`);
  return result.content;
}

describe('seal and open', () => {
  it('round-trips text and the file-key form between the two parties, each opening with the other as peer', async () => {
    const ring = await keyRing();
    const fileKey = bytesToBase64(crypto.getRandomValues(new Uint8Array(32)));
    const cases: [string, { text: string; fileKey: string | null }][] = [
      ['Привет! Ёлка, 🔐 и 中文', { text: 'Привет! Ёлка, 🔐 и 中文', fileKey: null }],
      // A leading U+FEFF is what the sender typed, not a byte-order mark.
      ['\uFEFFс меткой порядка байтов', { text: '\uFEFFс меткой порядка байтов', fileKey: null }],
      [filePayload('подпись', fileKey), { text: 'подпись', fileKey }],
      [filePayload('', fileKey), { text: '', fileKey }],
      // A typed text that happens to be such an object is read the same way: the format cannot tell them apart.
      ['{"fk":"abc"}', { text: '', fileKey: 'abc' }],
      ['{"t":null,"fk":"abc"}', { text: '', fileKey: 'abc' }],
      ['{"t":"x","fk":5}', { text: '{"t":"x","fk":5}', fileKey: null }],
      ['["t","fk"]', { text: '["t","fk"]', fileKey: null }],
    ];
    for (const [plaintext, expected] of cases) {
      const content = await sealed(ring.alice, BOB, plaintext);
      expect(content).toMatch(/^e2e:v1:[A-Za-z0-9+/]+={0,2}$/);
      expect(await ring.bob.open(ALICE, content)).toEqual(expected);
      expect(await ring.alice.open(BOB, content)).toEqual(expected);
    }
  });

  it('uses a fresh vector for every envelope', async () => {
    const ring = await keyRing();
    expect(await sealed(ring.alice, BOB, 'то же')).not.toBe(await sealed(ring.alice, BOB, 'то же'));
  });

  it('sends an empty text and texts without a shared key as they are', async () => {
    const ring = await keyRing();
    expect(await ring.alice.seal(BOB, '')).toEqual({ ok: true, encrypted: false, content: '' });
    expect(await ring.bobWithoutPeerKey.seal(ALICE, 'привет')).toEqual({ ok: true, encrypted: false, content: 'привет' });
    expect(await ring.bobWithoutOwnKey.seal(ALICE, 'привет')).toEqual({ ok: true, encrypted: false, content: 'привет' });
  });

  it('fails outwards when the cipher or the key derivation fails', async () => {
    const decryptOnly = await crypto.subtle.importKey('raw', new Uint8Array(32), 'AES-GCM', false, ['decrypt']);
    const envelope = createEnvelope({ hasOwnKey: async () => true, sharedKey: async () => decryptOnly });
    expect(await envelope.seal(BOB, 'текст')).toEqual({ ok: false, message: SEND_UNENCRYPTED_QUESTION });
    const underivable = createEnvelope({
      hasOwnKey: async () => true,
      sharedKey: () => Promise.reject(new Error('bad peer point')),
    });
    expect(await underivable.seal(BOB, 'текст')).toEqual({ ok: false, message: SEND_UNENCRYPTED_QUESTION });
  });

  it('turns every content it cannot open into one of the two placeholders', async () => {
    const ring = await keyRing();
    const good = await sealed(ring.alice, BOB, 'секрет');
    const body = good.slice('e2e:v1:'.length);
    const flipped = body[20] === 'A' ? 'B' : 'A';
    const cases: [string, ReturnType<typeof createEnvelope>, string, string][] = [
      ['plain text from before keys', ring.bob, 'просто текст', 'просто текст'],
      ['a text that only mentions the prefix', ring.bob, ' e2e:v1:abc', ' e2e:v1:abc'],
      ['no own key', ring.bobWithoutOwnKey, good, LOCKED_PLACEHOLDER],
      ['no peer key', ring.bobWithoutPeerKey, good, LOCKED_PLACEHOLDER],
      ['damaged base64', ring.bob, `${good.slice(0, -3)}*==`, UNREADABLE_PLACEHOLDER],
      ['base64 without its padding', ring.bob, good.replace(/=+$/, ''), UNREADABLE_PLACEHOLDER],
      ['a flipped ciphertext byte', ring.bob, `e2e:v1:${body.slice(0, 20)}${flipped}${body.slice(21)}`, UNREADABLE_PLACEHOLDER],
      ['another conversation’s key', ring.carol, good, UNREADABLE_PLACEHOLDER],
      ['nothing after the prefix', ring.bob, 'e2e:v1:', UNREADABLE_PLACEHOLDER],
      ['shorter than a vector', ring.bob, 'e2e:v1:AAAA', UNREADABLE_PLACEHOLDER],
    ];
    for (const [name, envelope, content, text] of cases) {
      expect({ name, opened: await envelope.open(ALICE, content) }).toEqual({ name, opened: { text, fileKey: null } });
    }
    expect(await ring.bob.openPreview(ALICE, good)).toBe('секрет');
  });

  it('replaces invalid UTF-8 with U+FFFD instead of failing', async () => {
    const ring = await keyRing();
    const iv = crypto.getRandomValues(new Uint8Array(12));
    const bytes = new Uint8Array([0x6f, 0x6b, 0xff, 0xd0]);
    const ct = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, ring.aliceBobKey, bytes));
    const content = `e2e:v1:${bytesToBase64(new Uint8Array([...iv, ...ct]))}`;
    expect(await ring.bob.openPreview(ALICE, content)).toBe('ok\uFFFD\uFFFD');
  });
});

describe('open messages', () => {
  type Msg = { id: string; content: string; fileKey?: string | null; replyTo?: { id: string; content: string } | null };

  it('returns the very same list when nothing in it is sealed', async () => {
    const ring = await keyRing();
    const list: Msg[] = [
      { id: '1', content: 'раз' },
      { id: '2', content: 'два', replyTo: { id: '1', content: 'раз' } },
    ];
    expect(await ring.bob.openMessages(ALICE, list)).toBe(list);
  });

  it('opens contents and reply quotes in order and keeps every other field', async () => {
    const ring = await keyRing();
    const fk = bytesToBase64(new Uint8Array(32).fill(7));
    const list: Msg[] = [
      { id: '1', content: await sealed(ring.alice, BOB, 'первое') },
      { id: '2', content: 'открытое', replyTo: { id: '1', content: await sealed(ring.alice, BOB, 'первое') } },
      { id: '3', content: await sealed(ring.alice, BOB, filePayload('файл', fk)), replyTo: null },
      { id: '4', content: 'e2e:v1:испорчено' },
    ];
    const opened = await ring.bob.openMessages(ALICE, list);
    expect(opened).toEqual([
      { id: '1', content: 'первое', fileKey: null },
      { id: '2', content: 'открытое', fileKey: null, replyTo: { id: '1', content: 'первое' } },
      { id: '3', content: 'файл', fileKey: fk, replyTo: null },
      { id: '4', content: UNREADABLE_PLACEHOLDER, fileKey: null },
    ]);
    expect(list[0].content.startsWith('e2e:v1:')).toBe(true); // the caller's list is left as it was
  });
});

describe('one envelope opened by two callers', () => {
  it('decrypts once when the store and the screen open a new message together, never across keys', async () => {
    const [alice, bob, carol] = await Promise.all([1, 2, 3].map(() => generateIdentityKeyPair()));
    const right = await deriveSharedKey(bob.privateKey, alice.publicKey);
    const wrong = await deriveSharedKey(bob.privateKey, carol.publicKey);
    let key = right;
    const envelope = createEnvelope({ hasOwnKey: async () => true, sharedKey: async () => key });
    const content = await sealed(envelope, ALICE, 'новое сообщение');
    const decrypt = vi.spyOn(crypto.subtle, 'decrypt');
    try {
      const [preview, [message]] = await Promise.all([
        envelope.openPreview(ALICE, content),
        envelope.openMessages(ALICE, [{ id: '1', content }]),
      ]);
      expect([preview, message!.content]).toEqual(['новое сообщение', 'новое сообщение']);
      expect(decrypt).toHaveBeenCalledTimes(1);

      // Another key on this device (another user signed in) is not handed the text opened with the first.
      key = wrong;
      expect(await envelope.openPreview(ALICE, content)).toBe(UNREADABLE_PLACEHOLDER);
      // A failure is not remembered: with the right key back it opens again.
      key = right;
      expect(await envelope.openPreview(ALICE, content)).toBe('новое сообщение');
      expect(decrypt).toHaveBeenCalledTimes(3);
    } finally {
      decrypt.mockRestore();
    }
  });
});

describe('status', () => {
  it('tells whether this device and the peer can use encryption', async () => {
    const ring = await keyRing();
    expect(await ring.alice.status(BOB)).toBe('active');
    expect(await ring.bobWithoutPeerKey.status(ALICE)).toBe('peer-not-ready');
    expect(await ring.bobWithoutOwnKey.status(ALICE)).toBe('unavailable');
    const lookupFails = createEnvelope({ hasOwnKey: async () => true, sharedKey: () => Promise.reject(new Error('offline')) });
    expect(await lookupFails.status(ALICE)).toBe('peer-not-ready');
    expect(STATUS_TEXTS).toEqual({
      active:
        'Сквозное шифрование активно — текст шифруется на устройстве. Ключ собеседника приходит с сервера без сверки отпечатков',
      'peer-not-ready': 'Собеседник ещё не настроил шифрование — сообщения защищены только на сервере',
      unavailable: 'Шифрование недоступно на этом устройстве — попробуйте перезайти',
    });
  });
});
