import type { KeyValueStore } from '../platform/keyValueStore';
import { base64ToBytes } from './base64';

/** What this device knows of a peer's public key: the one it trusts and whether the user checked it. */
export interface PeerKeyEntry {
  key: string;
  verified: boolean;
}

export type PeerKeyCheck =
  | { state: 'first'; verified: false }
  | { state: 'same'; verified: boolean }
  /** The service now hands out another key than the one this device trusts; `previous` is that trusted one. */
  | { state: 'changed'; verified: false; previous: string };

const storageKey = (myId: string) => `smk:peerKeys:${myId}`;

/**
 * The first public key seen for every peer, kept on this device per signed-in user. A different key from the
 * service later is reported, not trusted, until the user accepts it; accepting or a change drops the verified mark.
 */
export function peerKeyMemory(store: KeyValueStore, myId: string) {
  function read(): Record<string, PeerKeyEntry> {
    try {
      const parsed: unknown = JSON.parse(store.get(storageKey(myId)) ?? '{}');
      return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, PeerKeyEntry>) : {};
    } catch {
      return {};
    }
  }
  function write(peerId: string, entry: PeerKeyEntry) {
    store.set(storageKey(myId), JSON.stringify({ ...read(), [peerId]: entry }));
  }
  /**
   * Compares many peers' keys at once: one read of the stored list and at most one write, so the home screen's
   * hundreds of first-seen peers do not each re-read and rewrite the whole list.
   */
  function checkMany(pairs: ReadonlyArray<readonly [peerId: string, key: string]>): PeerKeyCheck[] {
    const known = read();
    let added = false;
    const results = pairs.map(([peerId, key]): PeerKeyCheck => {
      const entry = known[peerId];
      if (!entry || typeof entry.key !== 'string') {
        known[peerId] = { key, verified: false };
        added = true;
        return { state: 'first', verified: false };
      }
      if (entry.key === key) return { state: 'same', verified: entry.verified === true };
      return { state: 'changed', verified: false, previous: entry.key };
    });
    if (added) store.set(storageKey(myId), JSON.stringify(known));
    return results;
  }
  return {
    /** Compares the key the service hands out now with the trusted one; the first key seen becomes the trusted one. */
    check(peerId: string, key: string): PeerKeyCheck {
      return checkMany([[peerId, key]])[0]!;
    },
    checkMany,
    /** Trusts the key the service hands out now, unverified. */
    accept(peerId: string, key: string) {
      write(peerId, { key, verified: false });
    },
    /** Records that the user compared the safety code for this key. */
    verify(peerId: string, key: string) {
      write(peerId, { key, verified: true });
    },
  };
}

export const SAFETY_GROUPS = 6;

/**
 * The safety code of two public keys (base64 SPKI): the same text whichever side computes it. SHA-256 over both
 * keys in a fixed order, shown as groups of five digits, each from five bytes of the digest.
 */
export async function safetyCode(keyA: string, keyB: string): Promise<string> {
  const [first, second] = [keyA, keyB].sort().map(base64ToBytes) as [Uint8Array, Uint8Array];
  const input = new Uint8Array(4 + first.length + second.length);
  new DataView(input.buffer).setUint32(0, first.length);
  input.set(first, 4);
  input.set(second, 4 + first.length);
  const digest = new Uint8Array(await globalThis.crypto.subtle.digest('SHA-256', input));
  const groups: string[] = [];
  for (let g = 0; g < SAFETY_GROUPS; g++) {
    let n = 0;
    for (let i = 0; i < 5; i++) n = n * 256 + digest[g * 5 + i]!;
    groups.push(String(n % 100000).padStart(5, '0'));
  }
  return groups.join(' ');
}
