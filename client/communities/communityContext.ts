import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { Community } from '../core/api/records';

export interface CommunityFrameValue {
  /** The community the frame shows; every tab reads it from here. */
  server: Community;
  /** Where a tab may put its own buttons on narrow screens (none on wide ones). */
  toolSlot: HTMLElement | null;
}

export const CommunityFrameContext = createContext<CommunityFrameValue | null>(null);

export function useCommunityFrame(): CommunityFrameValue {
  const value = useContext(CommunityFrameContext);
  if (!value) throw new Error('useCommunityFrame outside a community frame');
  return value;
}
