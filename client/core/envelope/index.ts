/** The end-to-end envelope of direct messages: seal, open, lists, status and their texts. */
export { createEnvelope } from './envelope';
export type { EnvelopedMessage, Envelope, SealResult } from './envelope';
export { ENVELOPE_PREFIX, isEnvelope } from './envelopeCipher';
export { filePayload } from './payload';
export type { OpenedText } from './payload';
export type { EncryptionStatus } from './status';
export { LOCKED_PLACEHOLDER, SEND_UNENCRYPTED_QUESTION, STATUS_TEXTS, UNREADABLE_PLACEHOLDER } from './texts';
