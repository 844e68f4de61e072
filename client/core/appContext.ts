import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { Catalogue } from './api/catalogue';
import type { User } from './api/records';
import type { Envelope } from './envelope/envelope';
import type { ClientStore } from './store/clientStore';
import type { SessionGate } from './session/gate';
import type { HashRouter } from './routes';

export interface ShellContextValue {
  gate: SessionGate;
  store: ClientStore;
  router: HashRouter;
  api: Catalogue;
  envelope: Envelope;
  token: string;
  resolveUrl: (path: string) => string;
  isAndroid: boolean;
  /** Opens a flow of the create menu; flows that do not exist yet are not offered. */
  openFlow: (flow: CreateFlow) => void;
  /** Opens the settings dialog on a section, else on the profile. */
  openSettings: (section?: SettingsSection) => void;
  /** Opens the profile card of a user over the current screen (avatars and names do this when clicked). */
  openUserProfile: (user: User) => void;
}

export type CreateFlow = 'new-message' | 'group-dm' | 'community' | 'join';

export type SettingsSection = 'profile' | 'voice' | 'notifications' | 'privacy' | 'updates' | 'account';

export const ShellContext = createContext<ShellContextValue | null>(null);

export function useShell(): ShellContextValue {
  const value = useContext(ShellContext);
  if (!value) throw new Error('useShell outside the main shell');
  return value;
}
