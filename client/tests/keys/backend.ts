import { keysServiceStandIn, type KeysBackend } from './keysServiceStandIn';

/** The service side of the key tests. */
export async function keysBackend(): Promise<KeysBackend> {
  return keysServiceStandIn();
}
