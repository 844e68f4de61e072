import { vi } from 'vitest';
import { createCatalogue, type Catalogue } from '../../core/api/catalogue';
import type { DirectMessage, GroupMessage, User } from '../../core/api/records';
import { createEnvelope, type Envelope } from '../../core/envelope/envelope';
import { deriveSharedKey, generateIdentityKeyPair } from '../../core/keys/keyCrypto';
import type { EnvelopeKeySource } from '../../core/keys/keyManager';
import { memoryStore } from '../../core/platform/keyValueStore';
import { RealtimeChannel } from '../../core/realtime/channel';
import { ClientStore, type SoundKind } from '../../core/store/clientStore';
import type { StartupLoads } from '../../core/store/startupLoads';
import { Transport } from '../../core/transport/transport';
import type { Stand } from '../realtime/stand';

export const ME: User = { id: 'u-me', username: 'me', displayName: 'Я' };
export const BOB: User = { id: 'u-bob', username: 'bob', displayName: 'Боб' };
export const CAROL: User = { id: 'u-carol', username: 'carol', displayName: '' };
export const TOKEN = 'token-of-me';

/** Real P-256 identities for me, Bob and Carol; each side derives the shared keys the key manager would give it. */
export async function keyRing() {
  const [me, bob, carol] = await Promise.all([1, 2, 3].map(() => generateIdentityKeyPair()));
  const side = (own: CryptoKeyPair, peers: Record<string, CryptoKeyPair>): EnvelopeKeySource => {
    const cache = new Map<string, Promise<CryptoKey>>();
    return {
      async hasOwnKey() {
        return true;
      },
      async sharedKey(peerId) {
        const peer = peers[peerId];
        if (!peer) return null;
        if (!cache.has(peerId)) cache.set(peerId, deriveSharedKey(own.privateKey, peer.publicKey));
        return cache.get(peerId)!;
      },
    };
  };
  return {
    me: createEnvelope(side(me, { [BOB.id]: bob, [CAROL.id]: carol })),
    bob: createEnvelope(side(bob, { [ME.id]: me })),
    carol: createEnvelope(side(carol, { [ME.id]: me })),
  };
}

export type Ring = Awaited<ReturnType<typeof keyRing>>;

export async function seal(envelope: Envelope, peerId: string, text: string): Promise<string> {
  const sealed = await envelope.seal(peerId, text);
  if (!sealed.ok || !sealed.encrypted) throw new Error(`not sealed: ${JSON.stringify(sealed)}`);
  return sealed.content;
}

let serial = 0;
export const nextId = (prefix: string) => `${prefix}-${++serial}`;

/** A direct message as the service pushes it. */
export function dm(from: User, to: User, content: string, extra: Partial<DirectMessage> = {}): DirectMessage {
  return {
    id: nextId('dm'),
    senderId: from.id,
    recipientId: to.id,
    sender: from,
    recipient: to,
    content,
    createdAt: new Date().toISOString(),
    ...extra,
  };
}

export function groupMessage(groupId: string, from: User, content: string): GroupMessage {
  return { id: nextId('gm'), groupId, senderId: from.id, sender: from, content, createdAt: new Date().toISOString() };
}

/** A window whose visibility the test switches. */
export function windowVisibility(visible = true) {
  const listeners = new Set<() => void>();
  return {
    visible,
    isVisible() {
      return this.visible;
    },
    subscribe(onChange: () => void) {
      listeners.add(onChange);
      return () => void listeners.delete(onChange);
    },
    set(next: boolean) {
      this.visible = next;
      for (const l of listeners) l();
    },
    listeners: () => listeners.size,
  };
}

export interface StoreOptions {
  envelope?: Envelope;
  storage?: Record<string, string>;
  now?: () => number;
  confirm?: (question: string) => Promise<boolean>;
  visible?: boolean;
  probe?: (token: string) => void;
  /** Lets a test stand between the store and the catalogue. */
  wrapApi?: (api: Catalogue) => Catalogue;
  prefetched?: StartupLoads;
}

/** The store as the main shell builds it, on its real channel and catalogue, against the stand. */
export function buildStore(stand: Stand, ring: Ring, options: StoreOptions = {}) {
  const plainApi = createCatalogue(new Transport({ origin: stand.origin, fetch: (i, init) => fetch(i, init) }));
  const api = options.wrapApi ? options.wrapApi(plainApi) : plainApi;
  const sounds: SoundKind[] = [];
  const questions: string[] = [];
  const visibility = windowVisibility(options.visible ?? true);
  const channels: RealtimeChannel[] = [];
  const store = new ClientStore({
    api,
    token: TOKEN,
    user: ME,
    envelope: options.envelope ?? ring.me,
    openChannel: () => {
      const channel = new RealtimeChannel({
        origin: stand.origin,
        token: TOKEN,
        storedToken: () => TOKEN,
        probe: options.probe ?? (() => undefined),
        transports: ['websocket'],
      });
      channels.push(channel);
      return channel;
    },
    confirm: async (q) => {
      questions.push(q);
      return options.confirm ? options.confirm(q) : false;
    },
    playSound: (kind) => sounds.push(kind),
    visibility,
    storage: memoryStore(options.storage ?? {}),
    now: options.now,
    prefetched: options.prefetched,
  });
  const channel = () => channels[channels.length - 1];
  return {
    store,
    sounds,
    questions,
    visibility,
    channel,
    /** Resolves once every packet the server sent before this call has been handled by the client. */
    async barrier() {
      const r = await channel().request('barrier', {}, 5000);
      if (!r.answered) throw new Error('barrier not answered');
    },
  };
}

export type Built = ReturnType<typeof buildStore>;

/** Starts the store and waits until it is connected and its start-up and first-connect loads have landed. */
export async function startStore(stand: Stand, ring: Ring, options: StoreOptions = {}): Promise<Built> {
  const built = buildStore(stand, ring, options);
  built.store.start();
  await until(
    () => {
      if (!built.store.connected.value) throw new Error('not connected');
      // Nine start-up loads and seven refetches of the first connect.
      if (stand.requests.length < 16) throw new Error('loads pending');
    },
    { timeout: 15_000 },
  );
  await built.barrier();
  await settle();
  return built;
}

/** Waits for a condition; the machine is shared, so the default wait is generous. */
export function until<T>(check: () => T | Promise<T>, options: { timeout?: number } = {}): Promise<T> {
  return vi.waitFor(check, { timeout: options.timeout ?? 5000, interval: 20 });
}

/** Lets answered requests and decryptions that are already under way finish. */
export async function settle(ms = 50): Promise<void> {
  await new Promise((r) => setTimeout(r, ms));
}
