import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { VoiceController } from './voiceController';

// Apart from the provider so that what the provider shows (the call strip) can use it without a circle.
export const VoiceContext = createContext<VoiceController | null>(null);

/** The call controller of the signed-in user, for the call screens and anything that starts a call or enters a room. */
export function useVoice(): VoiceController {
  const value = useContext(VoiceContext);
  if (!value) throw new Error('useVoice outside the voice provider');
  return value;
}
