import { describe, expect, it } from 'vitest';
import { sealText } from '../../core/envelope/envelopeCipher';
import { generateIdentityKeyPair } from '../../core/keys/keyCrypto';
import { cryptoOps, type CryptoReply, type CryptoRequest } from '../../core/offThread/cryptoOps';
import { createOffThread } from '../../core/offThread/offThread';

/** A stand-in for the page's worker: answers requests with the real operations, a turn later, as a worker would. */
class RelayWorker {
  onmessage: ((event: MessageEvent<CryptoReply>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  received = 0;
  terminated = false;
  constructor(private readonly failAfter = Infinity) {}
  postMessage(request: CryptoRequest) {
    this.received += 1;
    if (this.received > this.failAfter) {
      setTimeout(() => this.onerror?.({ preventDefault() {} } as ErrorEvent), 0);
      return;
    }
    const run = cryptoOps[request.op] as (...a: unknown[]) => Promise<unknown>;
    void run(...request.args).then(
      (value) => setTimeout(() => this.onmessage?.({ data: { id: request.id, ok: true, value } } as MessageEvent<CryptoReply>), 0),
      (e: Error) => setTimeout(() => this.onmessage?.({ data: { id: request.id, ok: false, error: e.message } } as MessageEvent<CryptoReply>), 0),
    );
  }
  terminate() {
    this.terminated = true;
  }
}

async function fixture() {
  const [me, peer] = await Promise.all([generateIdentityKeyPair(), generateIdentityKeyPair()]);
  const theirs = await cryptoOps.deriveSharedKey(peer.privateKey, me.publicKey);
  const envelopes = [await sealText(theirs, 'привет'), 'e2e:v1:AAAA', await sealText(theirs, '')];
  return { me, peer, envelopes };
}

describe('cryptography off the screen thread', () => {
  const workers = {
    'a worker that answers': () => new RelayWorker(),
    'no worker at all': null,
    'a worker that cannot start': () => {
      throw new Error('refused by the content policy');
    },
    'a worker that dies after its first request': () => new RelayWorker(1),
  };

  it.each(Object.entries(workers))('%s: keys agree and envelopes open, a damaged one as null', async (_, make) => {
    const made: RelayWorker[] = [];
    const ops = createOffThread(make && (() => {
      const w = make();
      made.push(w);
      return w as unknown as Worker;
    }));
    const { me, peer, envelopes } = await fixture();
    const key = await ops.deriveSharedKey(me.privateKey, peer.publicKey);
    expect(await ops.openTexts(key, envelopes)).toEqual(['привет', null, '']);
    // Once more, after a dead worker has been dropped: the work stays on this thread and still comes back.
    expect(await ops.openTexts(key, envelopes.slice(0, 1))).toEqual(['привет']);
    if (made[0]?.received === 2) expect(made[0].terminated).toBe(true);
    expect(made.length).toBeLessThanOrEqual(1);
  });

  it('a failing operation rejects with its reason instead of hanging', async () => {
    const ops = createOffThread(() => new RelayWorker() as unknown as Worker);
    const { me } = await fixture();
    // A private key in the place of the peer's public one is refused by the platform.
    await expect(ops.deriveSharedKey(me.privateKey, me.privateKey)).rejects.toThrow();
  });
});
