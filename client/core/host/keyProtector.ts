import { hostCommandProtector, type KeyProtector } from '../keys/protector';
import { invoke, isHost } from './bridge';

/** The key manager's protector through the host's three commands; none outside the host. */
export function hostKeyProtector(scope: object = globalThis): KeyProtector | null {
  if (!isHost(scope)) return null;
  return hostCommandProtector((command, args) => invoke(command, args, scope));
}
