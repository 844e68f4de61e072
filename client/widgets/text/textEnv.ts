import { useContext } from 'preact/hooks';
import type { LinkPreview } from '../../core/api/records';
import { ShellContext, type ShellContextValue } from '../../core/appContext';

/** What the text widgets need from the running client; inside the main shell it comes from there. */
export interface TextEnv {
  resolveUrl: (path: string) => string;
  getLinkPreview?: (url: string, token: string) => Promise<LinkPreview>;
  token?: string | null;
}

const bare: TextEnv = { resolveUrl: (p) => p };

export function useTextEnv(given?: Partial<TextEnv>): TextEnv {
  return textEnvOf(useContext(ShellContext), given);
}

/** The same, from the shell's context value as a component that declares `contextType` receives it. */
export function textEnvOf(shell: ShellContextValue | null | undefined, given?: Partial<TextEnv>): TextEnv {
  const fromShell: TextEnv = shell ? { resolveUrl: shell.resolveUrl, getLinkPreview: shell.api.getLinkPreview, token: shell.token } : bare;
  return { ...fromShell, ...(given ?? {}) } as TextEnv;
}
