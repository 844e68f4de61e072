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
