import type { EnvelopeKeySource } from '../keys/keyManager';
import { isEnvelope, openText, sealText } from './envelopeCipher';
import { readPayload, type OpenedText } from './payload';
import type { EncryptionStatus } from './status';
import { LOCKED_PLACEHOLDER, SEND_UNENCRYPTED_QUESTION, UNREADABLE_PLACEHOLDER } from './texts';

export type SealResult =
  | { ok: true; encrypted: true; content: string }
  | { ok: true; encrypted: false; content: string }
  | { ok: false; message: string };

/** The fields of a DirectMessage that carry envelopes. */
export interface EnvelopedMessage {
  content: string;
  fileKey?: string | null;
  replyTo?: { content: string } | null;
}

export interface Envelope {
  /** Seals `text` for the peer; without a shared key, or for an empty text, the text goes as it is. */
  seal(peerId: string, text: string): Promise<SealResult>;
  /** Never fails: a content that cannot be opened becomes one of the two placeholders. */
  open(peerId: string, content: string): Promise<OpenedText>;
  openPreview(peerId: string, content: string): Promise<string>;
  /** Gets the keys of many peers under way together, ahead of their texts being opened a few at a time. */
  expectPeers(peerIds: readonly string[]): void;
  /** Opens every message and reply quote in order; a list with no envelope comes back as the same list. */
  openMessages<M extends EnvelopedMessage>(peerId: string, messages: M[]): Promise<M[]>;
  status(peerId: string): Promise<EncryptionStatus>;
}

/**
 * How many recently opened envelopes are remembered. A message that arrives is opened by the store (for the list's
 * preview and the sound) and by the open conversation screen at the same moment: the second asks for the same
 * promise instead of decrypting again.
 */
const RECENT_OPENED = 64;

interface Remembered {
  /** The key it was opened with: a text opened with another key (another user signed in) is not handed out. */
  key: CryptoKey;
  result: Promise<OpenedText>;
}

function once<T>(make: () => T): () => T {
  let made: { value: T } | null = null;
  return () => (made ??= { value: make() }).value;
}

function withOpened<M extends EnvelopedMessage>(message: M, body: OpenedText, quote: OpenedText | null): M {
  const opened: M = { ...message, content: body.text, fileKey: body.fileKey };
  if (message.replyTo && quote !== null) opened.replyTo = { ...message.replyTo, content: quote.text };
  return opened;
}

/** `peerId` is always the other party of the conversation, whoever sent the message. */
export function createEnvelope(keys: EnvelopeKeySource): Envelope {
  const recent = new Map<string, Remembered>();
  async function seal(peerId: string, text: string): Promise<SealResult> {
    if (text === '') return { ok: true, encrypted: false, content: text };
    try {
      const key = await keys.sharedKey(peerId);
      if (!key) return { ok: true, encrypted: false, content: text };
      return { ok: true, encrypted: true, content: await sealText(key, text) };
    } catch {
      // A key lookup that failed, or a key that cannot be derived, is the user's call, not a silent fall-back
      // to plain text.
      return { ok: false, message: SEND_UNENCRYPTED_QUESTION };
    }
  }

  /** The shared key, or null when there is none or it cannot be had. */
  async function keyOf(peerId: string): Promise<CryptoKey | null> {
    try {
      return await keys.sharedKey(peerId);
    } catch {
      return null;
    }
  }

  /** Opens one content with a key at hand; a content that is no envelope is the text itself. */
  async function openWith(key: CryptoKey | null, content: string): Promise<{ text: OpenedText; opened: boolean }> {
    if (!isEnvelope(content)) return { text: { text: content, fileKey: null }, opened: false };
    if (!key) return { text: { text: LOCKED_PLACEHOLDER, fileKey: null }, opened: false };
    try {
      return { text: readPayload(await openText(key, content)), opened: true };
    } catch {
      return { text: { text: UNREADABLE_PLACEHOLDER, fileKey: null }, opened: false };
    }
  }

  /** Opens one content, sharing the work with a caller that opened the same envelope with the same key just before. */
  async function openShared(peerId: string, content: string, keyOfPeer: () => Promise<CryptoKey | null>): Promise<OpenedText> {
    if (!isEnvelope(content)) return { text: content, fileKey: null };
    const key = await keyOfPeer();
    if (!key) return { text: LOCKED_PLACEHOLDER, fileKey: null };
    const id = `${peerId}\n${content}`;
    const known = recent.get(id);
    if (known && known.key === key) return known.result;
    const opening = openWith(key, content);
    const result = opening.then((o) => o.text);
    if (recent.size >= RECENT_OPENED) recent.delete(recent.keys().next().value!);
    recent.set(id, { key, result });
    // A damaged envelope is tried again next time rather than remembered.
    void opening.then((o) => {
      if (!o.opened && recent.get(id)?.result === result) recent.delete(id);
    });
    return result;
  }

  function open(peerId: string, content: string): Promise<OpenedText> {
    return openShared(peerId, content, () => keyOf(peerId));
  }

  async function openPreview(peerId: string, content: string): Promise<string> {
    return (await open(peerId, content)).text;
  }

  async function openMessages<M extends EnvelopedMessage>(peerId: string, messages: M[]): Promise<M[]> {
    const sealed = messages.some((m) => isEnvelope(m.content) || isEnvelope(m.replyTo?.content));
    if (!sealed) return messages;
    if (messages.length === 1) {
      // A message that just arrived: the store opens the same envelope for the list at the same moment.
      const [message] = messages as [M];
      const keyOnce = once(() => keyOf(peerId));
      const [body, quote] = await Promise.all([
        openShared(peerId, message.content, keyOnce),
        message.replyTo ? openShared(peerId, message.replyTo.content, keyOnce) : null,
      ]);
      return [withOpened(message, body, quote)];
    }
    // A page: one key for the whole list, and every envelope handed to the cipher at once.
    const key = await keyOf(peerId);
    return Promise.all(
      messages.map(async (message): Promise<M> => {
        const [body, quote] = await Promise.all([
          openWith(key, message.content),
          message.replyTo ? openWith(key, message.replyTo.content) : null,
        ]);
        return withOpened(message, body.text, quote && quote.text);
      }),
    );
  }

  async function status(peerId: string): Promise<EncryptionStatus> {
    try {
      if (!(await keys.hasOwnKey())) return 'unavailable';
    } catch {
      return 'unavailable';
    }
    try {
      return (await keys.sharedKey(peerId)) ? 'active' : 'peer-not-ready';
    } catch {
      // The peer's key could not be had this time; the own key is here.
      return 'peer-not-ready';
    }
  }

  function expectPeers(peerIds: readonly string[]): void {
    keys.lookUpPeers?.(peerIds);
  }

  return { seal, open, openPreview, expectPeers, openMessages, status };
}
