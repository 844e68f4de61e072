import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useMemo } from 'preact/hooks';
import type { ReadonlySignal } from '@preact/signals';
import type { Catalogue } from '../core/api/catalogue';
import { persistentStore } from '../core/platform/keyValueStore';
import type { ClientStore } from '../core/store/clientStore';
import { showAlert } from '../ui/promptService';
import { HalcyraTransport } from './transport/halcyraTransport';
import { VoiceController } from './voiceController';
import { VoiceContext } from './voiceContext';


/** Whether this engine can carry calls: WebRTC and capture. The Linux window's engine has neither. */
export function engineHasWebRtc(): boolean {
  return typeof RTCPeerConnection === 'function' && typeof navigator !== 'undefined' && typeof navigator.mediaDevices?.getUserMedia === 'function';
}

interface WakeLockHost {
  wakeLock?: { request(kind: 'screen'): Promise<{ release(): Promise<void> }> };
}

export interface VoiceProviderProps {
  store: ClientStore;
  api: Catalogue;
  token: ReadonlySignal<string>;
  children: ComponentChildren;
}

/**
 * Holds the call controller for as long as the client state store lives (a new store, a new controller); the
 * shell mounts the call screens under it.
 */
export function VoiceProvider({ store, api, token, children }: VoiceProviderProps) {
  const container = useMemo(() => {
    const el = document.createElement('div');
    el.setAttribute('aria-hidden', 'true');
    el.dataset.testid = 'call-audio';
    el.style.cssText = 'position:fixed;width:0;height:0;overflow:hidden;';
    return el;
  }, []);
  const controller = useMemo(() => {
    const communityOf = (channelId: string) => store.servers.value.find((s) => s.channels?.some((c) => c.id === channelId))?.id;
    return new VoiceController({
      channel: {
        connected: () => store.connected.value,
        emit: (name, payload) => store.socket?.emit(name, payload),
        request: (name, payload, timeoutMs) => store.socket?.request(name, payload, timeoutMs) ?? Promise.resolve({ answered: false }),
        subscribe: (name, handler) => store.subscribe(name, handler),
      },
      token,
      mediaSession: (room, t) => api.mediaSession(room, t),
      createTransport: (session, options) => new HalcyraTransport(session, options),
      storage: persistentStore,
      alert: (text) => void showAlert(text),
      communityOfChannel: communityOf,
      roomLabel: (communityId, roomId) => store.servers.value.find((s) => s.id === communityId)?.channels?.find((c) => c.id === roomId)?.name,
      webrtc: engineHasWebRtc(),
      selfId: () => store.user.id,
      audioContainer: container,
      window,
      document,
      wakeLock: async () => (navigator as Navigator & WakeLockHost).wakeLock?.request('screen') ?? null,
    });
  }, [store]);
  useLayoutEffect(() => {
    document.body.append(container);
    return () => container.remove();
  }, [container]);
  useLayoutEffect(() => {
    controller.start();
    return () => controller.dispose();
  }, [controller]);
  return (
    <VoiceContext.Provider value={controller}>
      {children}
    </VoiceContext.Provider>
  );
}
