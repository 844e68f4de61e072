// @vitest-environment jsdom
import { signal } from '@preact/signals';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { VoiceRoomList } from '../../calls/VoiceRoomList';
import { VoiceContext } from '../../calls/voiceContext';
import type { Community } from '../../core/api/records';
import { ShellContext, type ShellContextValue } from '../../core/appContext';
import { ConfirmOutlet } from '../../ui/confirmService';
import { idleVoice } from './idleVoice';

const HALL = { id: 'v1', name: 'Зал', type: 'voice' as const };
const club = (channels: Community['channels']): Community => ({ id: 's1', name: 'Клуб', ownerId: 'o', members: [], channels });

const mounted: HTMLElement[] = [];
afterEach(() => {
  for (const root of mounted.splice(0)) act(() => render(null, root));
  document.body.innerHTML = '';
});

function mount(server: Community, canManage: boolean, api: Record<string, unknown> = {}) {
  const loadServers = vi.fn(async () => undefined);
  const shell = {
    gate: { user: signal({ id: 'o', username: 'o' }) },
    store: { voiceOccupancy: signal({}), nameOf: (u: { username: string }) => u.username, loadServers },
    api,
    token: 'tok',
    resolveUrl: (p: string) => p,
    openUserProfile: vi.fn(),
  } as unknown as ShellContextValue;
  const root = document.createElement('div');
  document.body.append(root);
  mounted.push(root);
  act(() =>
    render(
      <ShellContext.Provider value={shell}>
        <VoiceContext.Provider value={idleVoice()}>
          <VoiceRoomList server={server} canManage={canManage} />
          <ConfirmOutlet />
        </VoiceContext.Provider>
      </ShellContext.Provider>,
      root,
    ),
  );
  return { root, loadServers };
}

const settle = () => act(async () => await new Promise((r) => setTimeout(r, 0)));
const button = (root: ParentNode, label: string) =>
  [...root.querySelectorAll<HTMLButtonElement>('button')].find((b) => (b.getAttribute('aria-label') ?? b.textContent?.trim()) === label);
const type = (input: HTMLInputElement, value: string) =>
  act(() => {
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });

describe('the voice-room list', () => {
  it.each([
    [true, 'Голосовых комнат пока нет — создайте первую.', true],
    [false, 'Голосовых комнат пока нет.', false],
  ])('for a manager %s: the empty text and the management controls', (canManage, empty, controls) => {
    expect(mount(club([]), canManage).root.textContent).toContain(empty);
    const { root } = mount(club([HALL]), canManage);
    for (const label of ['+ Комната', 'Переименовать комнату', 'Удалить комнату']) expect(Boolean(button(root, label)), label).toBe(controls);
  });

  it('creates a room from a trimmed name, keeps the dialog when the service refuses, and reloads the lists on success', async () => {
    let refuse = true;
    const createChannel = vi.fn(async () => {
      if (refuse) throw new Error('refused');
    });
    const { root, loadServers } = mount(club([HALL]), true, { createChannel });
    act(() => button(root, '+ Комната')!.click());
    const input = root.querySelector<HTMLInputElement>('input[placeholder="Например, Общий голос"]')!;
    const create = () => button(root, 'Создать комнату')!;
    type(input, '   ');
    expect(create().disabled).toBe(true);
    type(input, '  Кинозал ');
    act(() => create().click());
    await settle();
    expect(createChannel).toHaveBeenLastCalledWith('s1', 'Кинозал', 'voice', undefined, undefined, 'tok');
    expect(input.isConnected && input.value).toBe('  Кинозал ');
    expect(loadServers).not.toHaveBeenCalled();
    refuse = false;
    act(() => create().click());
    await settle();
    expect(loadServers).toHaveBeenCalledTimes(1);
    expect(root.querySelector('[role="dialog"]')).toBeNull();
  });

  it('deletes a room only after the question is answered yes', async () => {
    const deleteChannel = vi.fn(async () => undefined);
    const { root, loadServers } = mount(club([HALL]), true, { deleteChannel });
    act(() => button(root, 'Удалить комнату')!.click());
    expect(root.textContent).toContain('Удалить голосовую комнату «Зал»?');
    act(() => button(root, 'Удалить')!.click());
    await settle();
    expect(deleteChannel).toHaveBeenCalledWith('v1', 'tok');
    expect(loadServers).toHaveBeenCalledTimes(1);
  });
});
