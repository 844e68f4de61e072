// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AdminConsole } from '../../admin/AdminConsole';
import { ShellContext, type ShellContextValue } from '../../core/appContext';
import { ApiError } from '../../core/transport/apiError';
import { ConfirmOutlet } from '../../ui/confirmService';

const stats = {
  totals: { users: 2, messages: 7, servers: 1, channels: 2, dms: 1, discussions: 0, posts: 0 },
  signups: [{ date: '2026-12-17', count: 2 }],
  topServers: [],
  topUsers: [],
};
const answers = () => ({
  adminListUsers: vi.fn(async () => ({
    users: [
      { id: 'root', username: 'root', displayName: 'Админ', isAdmin: true, _count: { messages: 1, ownedServers: 0 } },
      { id: 'u1', username: 'ivan', displayName: 'Иван', bannedAt: '2026-01-01T00:00:00Z', bannedUntil: '2026-01-02T00:00:00Z', _count: { messages: 22, ownedServers: 1 } },
    ],
  })),
  adminListReports: vi.fn(async () => ({
    reports: [{ id: 'r1', targetType: 'user', targetId: 'u1abcdefgh', targetUser: { username: 'ivan' }, reason: 'спам', reporter: { username: 'olga' }, createdAt: new Date().toISOString() }],
  })),
  adminAuditLog: vi.fn(async () => ({ actions: [] })),
  adminStats: vi.fn(async () => stats),
  listAnnouncements: vi.fn(async () => ({ announcements: [], seenAt: null })),
  adminSystem: vi.fn(async () => ({ cpu: { percent: 12, load1: 0.2, load5: 0.1, load15: 0, cores: 2 }, memory: { used: 1, total: 0, available: 0 } })),
  adminBanUser: vi.fn(async () => ({ bannedUntil: null })),
  adminResolveReport: vi.fn(async () => ({})),
});

const mounted: HTMLElement[] = [];
afterEach(() => {
  for (const root of mounted.splice(0)) {
    render(null, root);
    root.remove();
  }
});

function mount(api: Record<string, unknown>, isAdmin = true) {
  const router = { replace: vi.fn(), navigate: vi.fn() };
  const shell = {
    gate: { user: { value: { id: 'root', isAdmin } } },
    store: { nameOf: (u: { displayName?: string | null; username?: string }) => u.displayName || u.username || '', lastSeenLabel: () => 'не в сети' },
    api,
    token: 'tok',
    router,
    resolveUrl: (p: string) => p,
  } as unknown as ShellContextValue;
  const root = document.createElement('div');
  document.body.append(root);
  mounted.push(root);
  act(() =>
    render(
      <ShellContext.Provider value={shell}>
        <AdminConsole />
        <ConfirmOutlet />
      </ShellContext.Provider>,
      root,
    ),
  );
  return { root, router };
}

const settle = () => act(async () => await new Promise((r) => setTimeout(r, 0)));
const tab = (root: ParentNode, name: string) =>
  [...root.querySelectorAll<HTMLButtonElement>('[role="tab"]')].find((b) => b.textContent?.startsWith(name))!;
const button = (root: ParentNode, text: string) =>
  [...root.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim() === text)!;

describe('administration console', () => {
  it('sends someone who is not an administrator home without asking the service anything', async () => {
    const api = answers();
    const { root, router } = mount(api, false);
    await settle();
    expect(router.replace).toHaveBeenCalledWith('/');
    expect(Object.values(api).every((f) => f.mock.calls.length === 0)).toBe(true);
    expect(root.textContent).toBe('');
  });

  it('asks for the five lists together and shows none of them when one fails', async () => {
    const api = answers();
    let release: () => void = () => {};
    api.adminStats = vi.fn(() => new Promise<typeof stats>((_, fail) => (release = () => fail(new ApiError('Сервис недоступен', 503)))));
    const { root } = mount(api);
    // All five are out before any has answered.
    for (const f of [api.adminListUsers, api.adminListReports, api.adminAuditLog, api.adminStats, api.listAnnouncements]) {
      expect(f).toHaveBeenCalledTimes(1);
    }
    await settle();
    expect(root.querySelector('[data-testid="admin-counters"]')!.textContent).toContain('— польз.');
    release();
    await settle();
    expect(root.querySelector('[role="alert"]')!.textContent).toBe('Сервис недоступен');
    expect(root.querySelector('[data-testid="admin-counters"]')!.textContent).toContain('— польз.');
    act(() => tab(root, 'Пользователи').click());
    expect(root.textContent).toContain('Загрузка…');
    expect(root.querySelector('[data-testid="admin-user"]')).toBeNull();
  });

  it('counts a ban whose end has passed as none, bans without an end, and closes a report', async () => {
    const api = answers();
    const { root } = mount(api);
    await settle();
    const counters = root.querySelector('[data-testid="admin-counters"]')!.textContent;
    expect(counters).toContain('2 польз.');
    expect(counters).toContain('0 в бане');
    expect(counters).toContain('1 жалоб');

    act(() => tab(root, 'Пользователи').click());
    const ivan = [...root.querySelectorAll('[data-testid="admin-user"]')].find((r) => r.textContent?.includes('Иван'))!;
    expect(ivan.textContent).toContain('@ivan · 22 сообщения · 1 сообщество · не в сети');
    expect(ivan.textContent).not.toContain('бан ');
    // An administrator's row has no actions.
    const admin = [...root.querySelectorAll('[data-testid="admin-user"]')].find((r) => r.textContent?.includes('Админ'))!;
    expect(admin.querySelectorAll('button')).toHaveLength(0);

    act(() => button(ivan, 'Бан').click());
    const dialog = document.querySelector('[role="dialog"][aria-label="Бан · Иван"]')!;
    const reason = dialog.querySelector<HTMLInputElement>('input:not([type])')!;
    act(() => {
      reason.value = '  флуд ';
      reason.dispatchEvent(new Event('input', { bubbles: true }));
    });
    act(() => button(dialog, 'Забанить').click());
    await settle();
    expect(api.adminBanUser).toHaveBeenCalledWith('u1', 'флуд', null, 'tok');
    expect(document.querySelector('[role="dialog"][aria-label="Бан · Иван"]')).toBeNull();
    const banned = [...root.querySelectorAll('[data-testid="admin-user"]')].find((r) => r.textContent?.includes('Иван'))!;
    expect(banned.textContent).toContain('🔒 флуд · бессрочно');
    expect(button(banned, 'Разбанить')).toBeTruthy();
    expect(root.querySelector('[data-testid="admin-counters"]')!.textContent).toContain('1 в бане');

    act(() => tab(root, 'Жалобы').click());
    const report = root.querySelector('[data-testid="admin-report"]')!;
    expect(report.textContent).toContain('Пользователь @ivan');
    expect(report.textContent).toContain('«спам»');
    expect(report.textContent).toContain('от @olga · только что · user:u1abcdef');
    act(() => button(report, 'Закрыть').click());
    await settle();
    expect(api.adminResolveReport).toHaveBeenCalledWith('r1', 'tok');
    expect(root.textContent).toContain('Открытых жалоб нет 🎉');
  });
});
