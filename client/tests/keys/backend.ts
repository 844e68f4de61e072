import { devServiceBackend } from './devService';
import type { KeysBackend } from './recordingApi';

/** The service side of the key tests: the real development service, reached through the client's catalogue. */
export async function keysBackend(): Promise<KeysBackend> {
  return devServiceBackend();
}
