// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SpatialSection } from '../../calls/spatial/SpatialSection';
import { VoiceContext } from '../../calls/voiceContext';
import { VoiceController } from '../../calls/voiceController';
import { ShellContext, type ShellContextValue } from '../../core/appContext';
import { memoryStore } from '../../core/platform/keyValueStore';
import type { EventHandler } from '../../core/realtime/channel';

const mounted: HTMLElement[] = [];
const controllers: VoiceController[] = [];
afterEach(() => {
  for (const root of mounted.splice(0)) act(() => render(null, root));
  for (const v of controllers.splice(0)) v.dispose();
  document.body.innerHTML = '';
});

/** The voice page's spatial section under a controller whose room is the community's spatial room with its media up. */
async function inRoom() {
  const handlers = new Map<string, EventHandler[]>();
  const emitted: Array<[string, unknown]> = [];
  const v = new VoiceController({
    channel: {
      connected: () => true,
      emit: (name, payload) => void emitted.push([name, payload]),
      request: async (name, payload) => {
        emitted.push([name, payload]);
        return { answered: true, answer: { ok: true } };
      },
      subscribe: (name, h) => {
        handlers.set(name, [...(handlers.get(name) ?? []), h]);
        return () => handlers.set(name, (handlers.get(name) ?? []).filter((x) => x !== h));
      },
    },
    token: { value: 't' } as never,
    mediaSession: () => new Promise(() => undefined),
    createTransport: () => {
      throw new Error('no media here');
    },
    storage: memoryStore({}),
    alert: () => undefined,
    communityOfChannel: () => undefined,
    webrtc: true,
    selfId: () => 'me',
    audioContainer: { replaceChildren: () => undefined } as unknown as HTMLElement,
  });
  v.start();
  controllers.push(v);
  const openUserProfile = vi.fn();
  const shell = {
    store: { user: { id: 'me', username: 'me' }, nameOf: (u: { displayName?: string | null; username: string }) => u.displayName || u.username },
    resolveUrl: (p: string) => p,
    openUserProfile,
  } as unknown as ShellContextValue;
  const root = document.createElement('div');
  document.body.append(root);
  mounted.push(root);
  act(() =>
    render(
      <ShellContext.Provider value={shell}>
        <VoiceContext.Provider value={v}>
          <SpatialSection communityId="c1" />
        </VoiceContext.Provider>
      </ShellContext.Provider>,
      root,
    ),
  );
  const enter = [...root.querySelectorAll('button')].find((b) => b.textContent === 'Войти')!;
  await act(async () => enter.click());
  act(() => {
    v.isConnected.value = true;
  });
  const fire = (name: string, payload: unknown) => act(() => (handlers.get(name) ?? []).forEach((h) => h(payload)));
  return { v, root, emitted, fire, openUserProfile };
}

const text = (el: Element | null) => el?.textContent ?? '';
const buttonNamed = (within: ParentNode, name: string) => [...within.querySelectorAll('button')].find((b) => b.textContent?.trim() === name)!;

describe('the spatial room screen', () => {
  it('alone: the invitation to call friends and one of fifty; with others: who is near by band, nearest first', async () => {
    const { v, root, fire } = await inRoom();
    const nearby = root.querySelector('[data-testid="spatial-nearby"]')!;
    expect(text(nearby)).toContain('Пока вы один в комнате. Позовите друзей');
    expect(text(root.querySelector('[data-testid="spatial-count"]'))).toBe('1 / 50');

    act(() => v.spatial.moveMe(0.5, 0.5));
    expect(text(root.querySelector('[data-testid="spatial-place"]'))).toContain('Вы в общем центре');
    const peer = (userId: string, name: string, x: number) => ({ userId, username: userId, name, avatarUrl: null, x, y: 0.5 });
    fire('spatial_state', { room: 'spatial:c1', peers: [peer('far', 'Дальний', 0.9), peer('b', 'Борис', 0.53), peer('a', 'Анна', 0.51), peer('m', 'Мира', 0.6)] });
    const bands = [...nearby.querySelectorAll('.spatial-band')].map((b) => [text(b.querySelector('h4')), [...b.querySelectorAll('.spatial-band__name')].map(text)]);
    expect(bands).toEqual([
      ['Близко (до 3 м)', ['Анна', 'Борис']],
      ['Рядом (3–8 м)', ['Мира']],
      ['Далеко (8+ м)', ['Дальний']],
    ]);
    expect(text(root.querySelector('[data-testid="spatial-count"]'))).toBe('5 / 50');
    expect(text(root.querySelector('[data-testid="spatial-place"]'))).toContain('Вы в общем центре · рядом Анна');
    const mira = root.querySelector('[data-testid="spatial-peer"][data-user="m"] .spatial-person__face')!;
    expect([mira.getAttribute('title'), (mira.parentElement as HTMLElement).style.opacity]).toEqual(['Мира · тише', '0.78']);
  });

  it('sends a chosen reaction and shows it over oneself; the settings bring one back to the centre and leave', async () => {
    const { v, root, emitted } = await inRoom();
    act(() => buttonNamed(root, 'Реакция').click());
    act(() => buttonNamed(root, '🔥').click());
    expect(emitted.at(-1)).toEqual(['spatial_react', { emoji: '🔥' }]);
    expect(buttonNamed(root, '👍')).toBeUndefined();
    expect([...root.querySelectorAll('[data-testid="spatial-reaction"]')].map((r) => [r.getAttribute('data-user'), text(r)])).toEqual([['me', '🔥']]);

    act(() => v.spatial.moveMe(0.1, 0.9));
    act(() => buttonNamed(root, 'Настройки комнаты').click());
    const dialog = document.querySelector('[role="dialog"][aria-label="Настройки комнаты"]')!;
    act(() => buttonNamed(dialog, 'Вернуться в центр комнаты').click());
    expect(v.spatial.myPos.value).toEqual({ x: 0.5, y: 0.5 });
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    act(() => buttonNamed(root, 'Настройки комнаты').click());
    act(() => buttonNamed(document.querySelector('[role="dialog"]')!, 'Выйти из комнаты').click());
    expect(v.voiceChannelId.value).toBeNull();
    expect(root.querySelector('[data-testid="spatial-entry"]')).not.toBeNull();
  });
});
