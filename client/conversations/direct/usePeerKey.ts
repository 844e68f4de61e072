import { useCallback, useEffect, useState } from 'preact/hooks';
import type { KeyRecord } from '../../core/keys/keysApi';
import { peerKeyMemory, safetyCode } from '../../core/keys/peerKeyMemory';
import type { KeyValueStore } from '../../core/platform/keyValueStore';
import { whenIdle } from '../../core/platform/idle';

export interface PeerKeyDeps {
  myId: string;
  peerId: string;
  token: string;
  keysOf: (userId: string, token: string) => Promise<KeyRecord>;
  store: KeyValueStore;
}

export interface PeerKeyState {
  /** The safety code of both public keys as the service hands them out now; empty while either is missing. */
  code: string;
  verified: boolean;
  /** The service hands out another key for the peer than the one this device first saw. */
  changed: boolean;
}

const EMPTY: PeerKeyState = { code: '', verified: false, changed: false };

/**
 * The peer's key as this device judges it: checked against the first key seen whenever the conversation opens
 * (and again on `recheck`), with the safety code both users can compare.
 */
export function usePeerKey({ myId, peerId, token, keysOf, store }: PeerKeyDeps) {
  const [state, setState] = useState<PeerKeyState>(EMPTY);
  const [peerKey, setPeerKey] = useState('');
  const [round, setRound] = useState(0);

  useEffect(() => {
    let live = true;
    const judge = async () => {
      try {
        const [own, peer] = await Promise.all([keysOf(myId, token), keysOf(peerId, token)]);
        if (!live || !peer.pubKey) return;
        const check = peerKeyMemory(store, myId).check(peerId, peer.pubKey);
        const code = own.pubKey ? await safetyCode(own.pubKey, peer.pubKey) : '';
        if (!live) return;
        setPeerKey(peer.pubKey);
        setState({ code, verified: check.verified, changed: check.state === 'changed' });
      } catch {
        /* without an answer nothing is judged; the next opening asks again */
      }
    };
    // Judging the peer's key is not what the opening waits for: it is asked for at an idle moment, after the
    // conversation's first page is on screen, not beside the page's request.
    const cancel = whenIdle(() => void judge());
    return () => {
      live = false;
      cancel();
    };
  }, [myId, peerId, token, round]);

  const verify = useCallback(() => {
    if (!peerKey) return;
    peerKeyMemory(store, myId).verify(peerId, peerKey);
    setState((s) => ({ ...s, verified: true, changed: false }));
  }, [peerKey, myId, peerId]);

  const accept = useCallback(() => {
    if (!peerKey) return;
    peerKeyMemory(store, myId).accept(peerId, peerKey);
    setState((s) => ({ ...s, verified: false, changed: false }));
  }, [peerKey, myId, peerId]);

  return { ...state, verify, accept, recheck: () => setRound((n) => n + 1) };
}
