import type { ComponentChildren } from 'preact';
import { useEffect, useMemo } from 'preact/hooks';
import { persistentStore, type KeyValueStore } from '../../platform/keyValueStore';
import { DesktopUpdate } from '../desktopUpdate';
import { DesktopUpdateContext } from './context';
import { UpdateOfferWindow } from './UpdateOfferWindow';

export interface UpdateProviderProps {
  children?: ComponentChildren;
  /** A ready update state; by default one over the page's own host bridge and persistent store. */
  update?: DesktopUpdate;
  storage?: KeyValueStore;
}

/**
 * Holds the desktop update state around the rest of the client: runs the automatic check once inside the
 * host and shows the offer window over whatever screen is up. In a browser it only passes its children on.
 */
export function UpdateProvider({ children, update: given, storage = persistentStore }: UpdateProviderProps) {
  const update = useMemo(() => given ?? new DesktopUpdate({ storage }), [given, storage]);
  useEffect(() => {
    void update.start();
    return () => update.dispose();
  }, [update]);

  return (
    <DesktopUpdateContext.Provider value={update}>
      {children}
      {update.supported && <UpdateOfferWindow update={update} />}
    </DesktopUpdateContext.Provider>
  );
}
