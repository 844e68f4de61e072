import { signal } from '@preact/signals';
import { VoiceController } from '../../calls/voiceController';
import { memoryStore } from '../../core/platform/keyValueStore';

/** The call controller the screens live under in the app; here with no channel and no media, on an engine without WebRTC. */
export function idleVoice(): VoiceController {
  return new VoiceController({
    channel: { connected: () => false, emit: () => undefined, request: async () => ({ answered: false }), subscribe: () => () => undefined },
    token: signal('tok'),
    mediaSession: () => Promise.reject(new Error('no media in this test')),
    createTransport: () => {
      throw new Error('no media in this test');
    },
    storage: memoryStore({}),
    alert: () => undefined,
    communityOfChannel: () => undefined,
    webrtc: false,
    audioContainer: document.createElement('div'),
  });
}
