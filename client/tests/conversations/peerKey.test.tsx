// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, expect, it, vi } from 'vitest';
import { usePeerKey, type PeerKeyState } from '../../conversations/direct/usePeerKey';
import type { KeyRecord } from '../../core/keys/keysApi';
import { holdIdleWork } from '../../core/platform/idle';
import { memoryStore } from '../../core/platform/keyValueStore';

const root = document.createElement('div');
afterEach(() => render(null, root));

it("the peer's key is asked for only once the screen being built lets idle work run, and then judged", async () => {
  // Two different valid-looking keys: base64 of distinct bytes.
  const keys: Record<string, string> = { me: btoa('own public key'), bob: btoa('public key of Bob') };
  const keysOf = vi.fn(async (id: string): Promise<KeyRecord> => ({ pubKey: keys[id] ?? null }));
  let seen: PeerKeyState | null = null;
  function Probe() {
    seen = usePeerKey({ myId: 'me', peerId: 'bob', token: 't', keysOf, store: memoryStore() });
    return null;
  }
  const screen = holdIdleWork();
  await act(async () => render(<Probe />, root));
  await act(async () => await new Promise((r) => setTimeout(r, 60)));
  expect(keysOf).not.toHaveBeenCalled();
  screen();
  await vi.waitFor(() => expect(seen?.code).not.toBe(''));
  expect(keysOf.mock.calls.map((c) => c[0]).sort()).toEqual(['bob', 'me']);
  expect(seen!.changed).toBe(false);
});
