// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommunityFrameContext } from '../../communities/communityContext';
import { MembersTab } from '../../communities/members/MembersTab';
import type { Community, Member } from '../../core/api/records';
import { ShellContext, type ShellContextValue } from '../../core/appContext';
import { ApiError } from '../../core/transport/apiError';
import { ConfirmOutlet } from '../../ui/confirmService';
import { PromptOutlet } from '../../ui/promptService';

const person = (id: string, displayName: string, role?: Member['role']): Member => ({
  id,
  username: id,
  displayName,
  avatarUrl: null,
  ...(role ? { role } : {}),
});

const club = (claraRole?: Member['role']): Community => ({
  id: 's1',
  name: 'Клуб',
  ownerId: 'olga',
  members: [person('olga', 'Ольга', 'owner'), person('boris', 'Борис', 'admin'), person('clara', 'Клара', claraRole)],
});

function mount(viewerId: string, server = club()) {
  const api = {
    setMemberRole: vi.fn(async () => {}),
    transferServerOwner: vi.fn(async () => {}),
    removeServerMember: vi.fn(async () => {}),
    unmuteServerMember: vi.fn(async () => {}),
    kickServerMember: vi.fn(async () => {}),
  };
  const reload = vi.fn();
  const shell = {
    gate: { user: { value: { id: viewerId } } },
    store: {
      user: { id: viewerId },
      onlineIds: { value: new Set(['clara']) },
      nameOf: (u: Member) => u.displayName || u.username,
      statusOf: () => null,
      lastSeenLabel: () => 'не в сети',
      friends: { value: [] },
      reload,
    },
    api,
    token: 'tok',
    resolveUrl: (p: string) => p,
  } as unknown as ShellContextValue;
  const root = document.createElement('div');
  document.body.append(root);
  mounted.push(root);
  act(() =>
    render(
      <ShellContext.Provider value={shell}>
        <CommunityFrameContext.Provider value={{ server, toolSlot: null }}>
          <MembersTab />
          <ConfirmOutlet />
          <PromptOutlet />
        </CommunityFrameContext.Provider>
      </ShellContext.Provider>,
      root,
    ),
  );
  return { root, api, reload };
}

/** Lets pending requests and the renders after them finish. */
const settle = () => act(async () => await new Promise((r) => setTimeout(r, 0)));

async function choose(root: HTMLElement, memberName: string, item: string) {
  act(() => root.querySelector<HTMLButtonElement>(`button[aria-label="Действия с участником ${memberName}"]`)!.click());
  const entry = [...root.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')].find((b) => b.textContent === item)!;
  act(() => entry.click());
  await settle();
}

const dialog = (title: string) => document.querySelector(`[role="dialog"][aria-label="${title}"]`);
const press = async (within: Element, label: string) => {
  act(() => [...within.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === label)!.click());
  await settle();
};

beforeEach(() => {
  window.matchMedia = (() => ({ matches: false, addEventListener() {}, removeEventListener() {} })) as unknown as typeof window.matchMedia;
});
const mounted: HTMLElement[] = [];
afterEach(() => {
  for (const root of mounted.splice(0)) act(() => render(null, root));
  document.body.innerHTML = '';
});

describe('the members tab', () => {
  it('lists by rank with badges, counts who is online, and has no menu on the owner or oneself', () => {
    const { root } = mount('boris');
    const rows = [...root.querySelectorAll('[data-testid="member-row"]')];
    expect(rows.map((r) => r.querySelector('.member-row__name')!.textContent)).toEqual(['ОльгаВладелец', 'БорисАдмин', 'Клара']);
    expect(rows.map((r) => r.querySelector('.member-row__line')!.textContent)).toEqual(['не в сети', 'не в сети', 'в сети']);
    expect(root.querySelector('[data-testid="members-count"]')!.textContent).toBe('3 участника · 1 в сети');
    expect(rows.map((r) => r.querySelector('button[aria-haspopup="menu"]') !== null)).toEqual([false, false, true]);
  });

  it('transfers ownership only after the question is answered yes, then reloads', async () => {
    const { root, api, reload } = mount('olga');
    await choose(root, 'Борис', 'Передать права владельца');
    const ask = dialog('Подтверждение')!;
    expect(ask.textContent).toContain('Передать права владельца? Вы станете администратором.');
    await press(ask, 'Отмена');
    expect(api.transferServerOwner).not.toHaveBeenCalled();

    await choose(root, 'Борис', 'Передать права владельца');
    await press(dialog('Подтверждение')!, 'Передать');
    expect(api.transferServerOwner).toHaveBeenCalledWith('s1', 'boris', 'tok');
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['the service refusal', new ApiError('Недостаточно прав', 403), 'Недостаточно прав'],
    ['a failure without text', new Error(''), 'Ошибка'],
  ])('tells %s of a removal in an alert and reloads nothing', async (_what, failure, shown) => {
    // An admin does not outrank another admin: Boris is offered removal, not punishment.
    const { root, api, reload } = mount('boris', club('admin'));
    api.removeServerMember.mockRejectedValueOnce(failure);
    await choose(root, 'Клара', 'Удалить из сообщества');
    expect(dialog('Подтверждение')!.textContent).toContain('Удалить участника из сообщества?');
    await press(dialog('Подтверждение')!, 'Удалить');
    expect(api.removeServerMember).toHaveBeenCalledWith('s1', 'clara', 'tok');
    expect(dialog('Сообщение')!.querySelector('[role="alert"]')!.textContent).toBe(shown);
    expect(reload).not.toHaveBeenCalled();
    await press(dialog('Сообщение')!, 'OK');
    expect(dialog('Сообщение')).toBeNull();
  });

  it('ignores a refused role change: no alert, no reload; a granted one reloads', async () => {
    const { root, api, reload } = mount('olga');
    api.setMemberRole.mockRejectedValueOnce(new ApiError('Нет', 403));
    await choose(root, 'Клара', 'Сделать модератором');
    expect(api.setMemberRole).toHaveBeenCalledWith('s1', 'clara', 'moderator', 'tok');
    expect(dialog('Сообщение')).toBeNull();
    expect(reload).not.toHaveBeenCalled();
    await choose(root, 'Борис', 'Снять роль');
    expect(api.setMemberRole).toHaveBeenLastCalledWith('s1', 'boris', 'member', 'tok');
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('kicks through the dialog with the typed reason, then closes it and reloads', async () => {
    const { root, api, reload } = mount('boris');
    await choose(root, 'Клара', 'Кикнуть');
    const kick = dialog('Кикнуть')!;
    const reason = kick.querySelector('textarea')!;
    act(() => {
      reason.value = 'Оскорбления';
      reason.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await press(kick, 'Кикнуть');
    expect(api.kickServerMember).toHaveBeenCalledWith('s1', 'clara', 'Оскорбления', 'tok');
    expect(dialog('Кикнуть')).toBeNull();
    expect(reload).toHaveBeenCalledTimes(1);
  });
});
