import { api } from '../core/api';
import { createEnvelope } from '../core/envelope/envelope';
import { createPageKeyManager } from '../core/keys/pageKeyManager';

// The page's one key manager and envelope, shared by the sign-in (through deferredKeys.ts) and the signed-in shell.
// A chunk of their own: neither the sign-in screen nor the token check needs their code before a submit.

export const pageKeyManager = createPageKeyManager(api);
export const pageEnvelope = createEnvelope(pageKeyManager);
