import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { VoiceController } from './voiceController';

// Apart from the provider so that the call screens can read it without importing the provider.
export const VoiceContext = createContext<VoiceController | null>(null);

/** The call controller of the signed-in user, for the call screens and anything that starts a call or enters a room. */
export function useVoice(): VoiceController {
  const value = useContext(VoiceContext);
  if (!value) throw new Error('useVoice outside the voice provider');
  return value;
}
