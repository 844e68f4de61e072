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

/** `peerId` is always the other party of the conversation, whoever sent the message. */
export function createEnvelope(keys: EnvelopeKeySource): Envelope {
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

  async function openWith(key: CryptoKey | null, content: string): Promise<OpenedText> {
    if (!isEnvelope(content)) return { text: content, fileKey: null };
    if (!key) return { text: LOCKED_PLACEHOLDER, fileKey: null };
    try {
      return readPayload(await openText(key, content));
    } catch {
      return { text: UNREADABLE_PLACEHOLDER, fileKey: null };
    }
  }

  async function open(peerId: string, content: string): Promise<OpenedText> {
    return openWith(isEnvelope(content) ? await keyOf(peerId) : null, content);
  }

  async function openPreview(peerId: string, content: string): Promise<string> {
    return (await open(peerId, content)).text;
  }

  async function openMessages<M extends EnvelopedMessage>(peerId: string, messages: M[]): Promise<M[]> {
    const sealed = messages.some((m) => isEnvelope(m.content) || isEnvelope(m.replyTo?.content));
    if (!sealed) return messages;
    // One key for the whole list: a history page is a hundred messages.
    const key = await keyOf(peerId);
    return Promise.all(
      messages.map(async (message): Promise<M> => {
        const [body, quote] = await Promise.all([
          openWith(key, message.content),
          message.replyTo ? openWith(key, message.replyTo.content) : null,
        ]);
        const opened: M = { ...message, content: body.text, fileKey: body.fileKey };
        if (message.replyTo && quote !== null) opened.replyTo = { ...message.replyTo, content: quote.text };
        return opened;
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
