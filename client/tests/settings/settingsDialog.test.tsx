// @vitest-environment jsdom
import { signal } from '@preact/signals';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../../core/api/records';
import { ShellContext, type SettingsSection, type ShellContextValue } from '../../core/appContext';
import { ApiError } from '../../core/transport/apiError';
import { SettingsDialog } from '../../people/settings/SettingsDialog';
import { VoiceContext } from '../../calls/voiceContext';
import { idleVoice } from '../calls/idleVoice';

const ME: User = { id: 'me', username: 'nina', displayName: 'Нина', avatarUrl: '/uploads/a.webp' } as User;

const mounted: HTMLElement[] = [];
afterEach(() => {
  for (const root of mounted.splice(0)) {
    render(null, root);
    root.remove();
  }
});

/** The dialog over a shell whose service answers as `api` says; the user record lives in a signal as in the gate. */
function mount(api: Record<string, unknown>, options: { section?: SettingsSection; setStatus?: (t: string) => unknown } = {}) {
  const user = signal<User>(ME);
  const shell = {
    gate: { user, token: signal('tok'), replaceUser: (u: User) => (user.value = u) },
    store: { statusOf: () => 'Работаю', setStatus: vi.fn(options.setStatus ?? (async () => ({ ok: true, value: undefined }))) },
    api,
    token: 'tok',
    router: { navigate: vi.fn(), replace: vi.fn() },
    resolveUrl: (p: string) => p,
  } as unknown as ShellContextValue;
  const root = document.createElement('div');
  document.body.append(root);
  mounted.push(root);
  act(() =>
    render(
      <ShellContext.Provider value={shell}>
        <VoiceContext.Provider value={idleVoice()}>
          <SettingsDialog section={options.section} onClose={() => undefined} />
        </VoiceContext.Provider>
      </ShellContext.Provider>,
      root,
    ),
  );
  return { root, user, store: shell.store as unknown as { setStatus: ReturnType<typeof vi.fn> } };
}

const settle = () => act(async () => await new Promise((r) => setTimeout(r, 0)));
const visible = (root: ParentNode) => [...root.querySelectorAll<HTMLElement>('.settings__content > div:not([hidden])')][0];
const button = (root: ParentNode, text: string) =>
  [...root.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim() === text)!;
const message = (root: ParentNode) => root.querySelector('[data-testid="settings-message"]')?.textContent ?? null;
const type = (input: HTMLInputElement, value: string) =>
  act(() => {
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
const click = (el: HTMLElement) => act(() => el.click());
const field = (root: ParentNode, label: string) => root.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;

describe('settings dialog', () => {
  it.each([
    ['the service’s text when it sends one', () => Promise.reject(new ApiError('Ник занят', 400)), 'Ник занят'],
    ['the fixed text otherwise', () => Promise.reject(new Error('')), 'Не удалось сохранить имя'],
  ])('a shown name that cannot be saved shows %s', async (_case, answer, shown) => {
    const changeDisplayName = vi.fn(answer);
    const { root, user } = mount({ changeDisplayName });
    await type(field(root, 'Отображаемое имя'), '  Новая  ');
    await click(button(visible(root), 'Сохранить'));
    await settle();
    expect(changeDisplayName).toHaveBeenCalledWith('Новая', 'tok');
    expect(message(root)).toBe(shown);
    expect(user.value).toBe(ME);
  });

  it('saves the trimmed name, an empty one too, and shows what the service kept', async () => {
    const changeDisplayName = vi.fn(async (name: string) => ({ user: { ...ME, displayName: name || null } }));
    const { root, user } = mount({ changeDisplayName });
    await type(field(root, 'Отображаемое имя'), '   ');
    await click(button(visible(root), 'Сохранить'));
    await settle();
    expect(changeDisplayName).toHaveBeenCalledWith('', 'tok');
    expect(user.value.displayName).toBeNull();
    expect(field(root, 'Отображаемое имя').value).toBe('');
    expect(message(root)).toBe('Имя сохранено ✓');
    expect(field(root, 'Отображаемое имя').placeholder).toBe('nina');
  });

  it('reports the status saved, cleared, or the store’s failure, and Enter saves', async () => {
    let fail = false;
    const { root, store } = mount({}, { setStatus: async () => (fail ? { ok: false, message: 'Не удалось обновить статус' } : { ok: true, value: undefined }) });
    const status = field(root, 'Статус');
    expect(status.value).toBe('Работаю');
    expect(status.maxLength).toBe(80);
    await click(button(root, '🎮 Играю'));
    expect(store.setStatus).not.toHaveBeenCalled();
    await act(() => {
      status.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    });
    await settle();
    expect(store.setStatus).toHaveBeenLastCalledWith('🎮 Играю');
    expect(message(root)).toBe('Статус обновлён ✓');
    await click(button(root, 'Очистить'));
    await settle();
    expect(store.setStatus).toHaveBeenLastCalledWith('');
    expect(message(root)).toBe('Статус очищен ✓');
    fail = true;
    await click(button(root, 'Очистить'));
    await settle();
    expect(message(root)).toBe('Не удалось обновить статус');
  });

  it('a failed avatar removal keeps the avatar and says so', async () => {
    const { root, user } = mount({ setAvatar: vi.fn(() => Promise.reject(new Error(''))) });
    await click(button(root, 'Убрать'));
    await settle();
    expect(message(root)).toBe('Не удалось убрать аватар');
    expect(user.value.avatarUrl).toBe('/uploads/a.webp');
  });

  it('a push switch sends its one flag inverted; the answer sets every switch; a failure leaves them and says so; another section clears the line', async () => {
    const updateNotificationPrefs = vi
      .fn()
      .mockResolvedValueOnce({ user: { ...ME, notifyDm: false, notifyCall: false } })
      .mockRejectedValueOnce(new Error(''));
    const { root } = mount({ updateNotificationPrefs }, { section: 'notifications' });
    const sw = (label: string) => field(root, label);
    expect([sw('Личные сообщения').checked, sw('Звонки').checked, sw('Не беспокоить').checked]).toEqual([true, true, false]);

    await click(sw('Личные сообщения'));
    await settle();
    expect(updateNotificationPrefs).toHaveBeenLastCalledWith({ notifyDm: false }, 'tok');
    expect([sw('Личные сообщения').checked, sw('Звонки').checked]).toEqual([false, false]);
    expect(message(root)).toBeNull();

    await click(sw('Не беспокоить'));
    await settle();
    expect(updateNotificationPrefs).toHaveBeenLastCalledWith({ dndEnabled: true }, 'tok');
    expect(sw('Не беспокоить').checked).toBe(false);
    expect(message(root)).toBe('Не удалось сохранить настройки уведомлений');

    await click(button(root, 'Профиль'));
    expect(message(root)).toBeNull();
  });

  it('loads the blocked list once per opening, shows an empty list when it fails, and drops an unblocked row', async () => {
    const troll = { id: 't', username: 'troll', displayName: 'Тролль' } as User;
    const listBlocks = vi.fn(async () => [troll]);
    const unblockUser = vi.fn().mockRejectedValueOnce(new Error('')).mockResolvedValueOnce({});
    const { root } = mount({ listBlocks, unblockUser });
    expect(listBlocks).not.toHaveBeenCalled();
    await click(button(root, 'Приватность'));
    await settle();
    expect(visible(root).textContent).toContain('@troll');
    // A failed unblock keeps the row; the next one removes it.
    await click(button(root, 'Разблокировать'));
    await settle();
    expect(visible(root).textContent).toContain('@troll');
    await click(button(root, 'Разблокировать'));
    await settle();
    expect(unblockUser).toHaveBeenLastCalledWith('t', 'tok');
    expect(visible(root).textContent).toContain('Вы никого не заблокировали');
    await click(button(root, 'Профиль'));
    await click(button(root, 'Приватность'));
    expect(listBlocks).toHaveBeenCalledTimes(1);

    const failing = mount({ listBlocks: vi.fn(() => Promise.reject(new Error('нет сети'))) }, { section: 'privacy' });
    await settle();
    expect(visible(failing.root).textContent).toContain('Вы никого не заблокировали');
  });
});
