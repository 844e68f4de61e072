import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { DesktopUpdate } from '../desktopUpdate';

export const DesktopUpdateContext = createContext<DesktopUpdate | null>(null);

/** The update state of the nearest `UpdateProvider`, or null outside one. */
export function useDesktopUpdate(): DesktopUpdate | null {
  return useContext(DesktopUpdateContext);
}
