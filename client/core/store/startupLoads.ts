import type { Catalogue } from '../api/catalogue';

/**
 * The lists the home screen shows first (the conversation list and the counts), by the catalogue operation that
 * loads each. Only these go ahead: a browser opens few connections to one origin, and the token check and the
 * shell's code must not queue behind lists nobody sees yet.
 */
export const STARTUP_LOADS = ['listConversations', 'getUnread', 'getServers', 'listGroupDms'] as const;

export type StartupLoadName = (typeof STARTUP_LOADS)[number];
export type StartupLoads = { [K in StartupLoadName]?: ReturnType<Catalogue[K]> };

/**
 * Starts the store's first loads with a stored token while the token is still being checked, so the home
 * screen does not wait for one round trip after another. A failure surfaces where the store uses the answer.
 */
export function startStartupLoads(api: Catalogue, token: string): StartupLoads {
  const loads: Record<string, Promise<unknown>> = {};
  for (const name of STARTUP_LOADS) {
    const pending = (api[name] as (token: string) => Promise<unknown>)(token);
    pending.catch(() => undefined);
    loads[name] = pending;
  }
  return loads as StartupLoads;
}
