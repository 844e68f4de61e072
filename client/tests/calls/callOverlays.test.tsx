// @vitest-environment jsdom
import { signal } from '@preact/signals';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../../core/api/records';
import { ShellContext, type ShellContextValue } from '../../core/appContext';
import { VoiceContext } from '../../calls/voiceContext';
import type { CallParticipant } from '../../calls/voiceController';
import { idleVoice } from './idleVoice';

const ring = vi.hoisted(() => ({ log: [] as string[] }));
vi.mock('../../calls/ringtone/ringtone', () => ({
  ringtone: { start: () => ring.log.push('start'), stop: () => ring.log.push('stop'), prime: () => undefined },
}));
const { CallBarOrNotice, VoiceRoomBar } = await import('../../calls/screen/CallBars');
const { IncomingAlert } = await import('../../calls/screen/IncomingAlert');

const user = (id: string, name: string): User => ({ id, username: id, displayName: name }) as User;
const ME = user('nina', 'Нина');
const OLEG = user('oleg', 'Олег');
const PAVEL = user('pavel', 'Павел');

const mounted: HTMLElement[] = [];
afterEach(() => {
  for (const root of mounted.splice(0)) {
    act(() => render(null, root));
    root.remove();
  }
  ring.log.length = 0;
});

function mount(children: preact.ComponentChildren, friends: User[] = []) {
  const v = idleVoice();
  const shell = {
    store: { user: ME, nameOf: (u: User) => u.displayName || u.username, friends: signal(friends) },
    resolveUrl: (p: string) => p,
  } as unknown as ShellContextValue;
  const root = document.createElement('div');
  document.body.append(root);
  mounted.push(root);
  act(() =>
    render(
      <ShellContext.Provider value={shell}>
        <VoiceContext.Provider value={v}>{children}</VoiceContext.Provider>
      </ShellContext.Provider>,
      root,
    ),
  );
  return { v, root };
}

const set = (run: () => void) => act(run);
const person = (username: string, isLocal = false): CallParticipant => ({ identity: `id-${username}`, username, name: username, avatarUrl: null, isLocal, micMuted: false });

describe('incoming call alert', () => {
  it('rings for each new caller from the start, and stops when the call is gone', () => {
    const { v, root } = mount(<IncomingAlert />);
    expect(root.textContent).toBe('');
    set(() => (v.incomingCall.value = { from: OLEG, room: 'dmcall:1' }));
    expect(root.querySelector('[role="dialog"]')?.textContent).toContain('Олег');
    expect(ring.log).toEqual(['start']);
    // A newer call replaces the ringing one: the tone starts over.
    set(() => (v.incomingCall.value = { from: PAVEL, room: 'dmcall:2' }));
    expect(root.textContent).toContain('Павел');
    expect(root.textContent).not.toContain('Олег');
    expect(ring.log).toEqual(['start', 'stop', 'start']);
    set(() => (v.incomingCall.value = null));
    expect(root.textContent).toBe('');
    expect(ring.log).toEqual(['start', 'stop', 'start', 'stop']);
  });
});

describe('call bar and notice', () => {
  it('shows a collapsed call by peer or group size, calling or timed, and nothing while expanded', () => {
    const { v, root } = mount(<CallBarOrNotice />);
    set(() => {
      v.callPeer.value = OLEG;
      v.callStatus.value = 'outgoing';
    });
    expect(root.textContent).toBe('');
    set(() => (v.callExpanded.value = false));
    const bar = () => root.querySelector('[data-testid="call-bar"]')!;
    expect(bar().textContent).toContain('Олег');
    expect(bar().textContent).toContain('Звоним…');
    set(() => {
      v.callStatus.value = 'active';
      v.callSeconds.value = 65;
      v.participants.value = [person('nina', true), person('oleg'), person('pavel')];
    });
    expect(bar().textContent).toContain('Групповой звонок · 3');
    expect(bar().textContent).toContain('1:05');
    expect(bar().querySelector('[aria-label="Выключить микрофон"]')).not.toBeNull();
    set(() => (v.micError.value = true));
    expect(bar().querySelector('[aria-label="Выключить микрофон"]')).toBeNull();
  });

  it('with no call shows the last note, and offers no friends when all are in the call', () => {
    const { v, root } = mount(<CallBarOrNotice />, [OLEG]);
    set(() => (v.callNote.value = 'Звонок отклонён'));
    expect(root.querySelector('[role="status"]')?.textContent).toBe('Звонок отклонён');
    set(() => {
      v.callNote.value = '';
      v.callPeer.value = OLEG;
      v.callStatus.value = 'active';
      v.callExpanded.value = false;
      v.participants.value = [person('nina', true), person('oleg')];
    });
    act(() => (root.querySelector('[aria-label="Добавить в звонок"]') as HTMLButtonElement).click());
    expect(root.querySelector('[role="dialog"]')?.textContent).toContain('Все друзья уже в звонке или их пока нет');
  });

  it('shows the voice-room bar only in a room without a call, with "Нет микрофона" on a microphone failure', () => {
    const { v, root } = mount(<VoiceRoomBar />);
    set(() => {
      v.voiceChannelId.value = 'room-1';
      v.voiceLabel.value = 'Общий';
    });
    expect(root.textContent).toContain('Голос подключён');
    expect(root.textContent).toContain('Общий');
    set(() => (v.micError.value = true));
    expect(root.textContent).toContain('Нет микрофона');
    set(() => (v.callPeer.value = OLEG));
    expect(root.textContent).toBe('');
  });
});
