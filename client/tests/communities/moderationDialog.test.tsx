// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ModerationDialog, type Punishment } from '../../communities/members/ModerationDialog';

function mount(kind: Punishment) {
  const root = document.createElement('div');
  document.body.append(root);
  const onConfirm = vi.fn(async () => {});
  act(() =>
    render(
      <ModerationDialog
        member={{ id: 'u1', username: 'ira', displayName: 'Ира', avatarUrl: null }}
        name="Ира"
        src={null}
        kind={kind}
        onCancel={() => {}}
        onConfirm={onConfirm}
      />,
      root,
    ),
  );
  const type = (el: HTMLInputElement | HTMLTextAreaElement, text: string) =>
    act(() => {
      el.value = text;
      el.dispatchEvent(new Event('input', { bubbles: true }));
    });
  const reason = root.querySelector<HTMLTextAreaElement>('textarea')!;
  const duration = root.querySelector<HTMLInputElement>('input[placeholder="Бессрочно"]');
  const action = [...root.querySelectorAll<HTMLButtonElement>('.modal__actions button')].at(-1)!;
  return { root, reason, duration, action, type, onConfirm };
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('the moderation dialog', () => {
  it.each([
    ['mute', '', 'спам', ['спам', undefined]],
    ['mute', '90', '', ['', 90]],
    ['ban', ' 30 ', 'флуд', ['флуд', 30]],
  ] as const)('%s with duration %j sends %j', async (kind, minutes, why, sent) => {
    const d = mount(kind);
    d.type(d.reason, why);
    d.type(d.duration!, minutes);
    expect(d.action.disabled).toBe(false);
    await act(async () => d.action.click());
    expect(d.onConfirm).toHaveBeenCalledWith(...sent);
  });

  it.each(['0', '1.5', 'час'])('refuses the duration %j: the action stays disabled', (minutes) => {
    const d = mount('ban');
    d.type(d.duration!, minutes);
    expect(d.action.disabled).toBe(true);
    d.action.click();
    expect(d.onConfirm).not.toHaveBeenCalled();
  });

  it('asks a kick for a reason only, and labels its title, action and danger like the action', async () => {
    const d = mount('kick');
    expect(d.duration).toBeNull();
    expect(d.root.querySelector('.modal__title')!.textContent).toBe('Кикнуть');
    expect(d.action.textContent).toBe('Кикнуть');
    expect(d.action.className).toContain('btn--danger');
    expect(d.reason.maxLength).toBe(200);
    await act(async () => d.action.click());
    expect(d.onConfirm).toHaveBeenCalledWith('', undefined);
  });

  it('is disabled while the request runs, so a second press sends nothing more', async () => {
    const d = mount('mute');
    let finish = () => {};
    d.onConfirm.mockImplementation(() => new Promise<void>((r) => (finish = r)));
    await act(async () => d.action.click());
    expect(d.action.disabled).toBe(true);
    d.action.click();
    expect(d.onConfirm).toHaveBeenCalledTimes(1);
    await act(async () => finish());
    expect(d.action.disabled).toBe(false);
  });
});
