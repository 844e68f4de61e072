import { describe, expect, it } from 'vitest';
import { peerKeyMemory, safetyCode } from '../../core/keys/peerKeyMemory';
import { memoryStore } from '../../core/platform/keyValueStore';

const key = (fill: number) => Buffer.from(new Uint8Array(91).fill(fill)).toString('base64');

describe('safety code', () => {
  it('is the same on both sides, six groups of five digits, and differs for another key', async () => {
    const a = await safetyCode(key(1), key(2));
    expect(a).toMatch(/^\d{5}( \d{5}){5}$/);
    expect(await safetyCode(key(2), key(1))).toBe(a);
    expect(await safetyCode(key(1), key(3))).not.toBe(a);
  });
});

describe('first-seen key memory', () => {
  it('trusts the first key, reports a different one and drops the verified mark until accepted', () => {
    const store = memoryStore();
    const memory = peerKeyMemory(store, 'me');
    expect(memory.check('peer', key(1))).toEqual({ state: 'first', verified: false });
    expect(memory.check('peer', key(1))).toEqual({ state: 'same', verified: false });
    memory.verify('peer', key(1));
    expect(memory.check('peer', key(1))).toEqual({ state: 'same', verified: true });

    // The service hands out another key: reported every time until the user accepts it, and never verified.
    expect(memory.check('peer', key(9))).toEqual({ state: 'changed', verified: false, previous: key(1) });
    expect(memory.check('peer', key(9)).state).toBe('changed');
    memory.accept('peer', key(9));
    expect(memory.check('peer', key(9))).toEqual({ state: 'same', verified: false });

    // Kept per signed-in user, and a damaged record starts over rather than failing.
    expect(peerKeyMemory(store, 'other').check('peer', key(5)).state).toBe('first');
    store.set('smk:peerKeys:broken', '{not json');
    expect(peerKeyMemory(store, 'broken').check('peer', key(1)).state).toBe('first');
  });
});

describe('recording many peers at once', () => {
  it('reads and writes the stored list once for a batch, keeping earlier entries and judging each key', () => {
    const base = memoryStore();
    const memory = peerKeyMemory(base, 'me');
    memory.verify('old', key(1));
    let reads = 0;
    let writes = 0;
    const counted = {
      get: (k: string) => (reads++, base.get(k)),
      set: (k: string, v: string) => (writes++, base.set(k, v)),
      remove: (k: string) => base.remove(k),
    };
    const peers = Array.from({ length: 200 }, (_, i) => [`p${i}`, key(i % 250)] as const);
    const results = peerKeyMemory(counted, 'me').checkMany([['old', key(1)], ...peers, ['old', key(2)]]);
    expect({ reads, writes }).toEqual({ reads: 1, writes: 1 });
    expect(results[0]).toEqual({ state: 'same', verified: true });
    expect(results.slice(1, -1).every((r) => r.state === 'first')).toBe(true);
    expect(results.at(-1)).toEqual({ state: 'changed', verified: false, previous: key(1) });

    // Everything the batch saw first is now trusted; a batch of known keys writes nothing.
    reads = writes = 0;
    expect(peerKeyMemory(counted, 'me').checkMany(peers).every((r) => r.state === 'same')).toBe(true);
    expect({ reads, writes }).toEqual({ reads: 1, writes: 0 });
  });
});
