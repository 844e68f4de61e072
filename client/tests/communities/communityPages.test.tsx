// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommunityFrameContext } from '../../communities/communityContext';
import { EventsSection } from '../../communities/events/EventsSection';
import { InviteDialog } from '../../communities/invites/InviteDialog';
import { OverviewTab } from '../../communities/overview/OverviewTab';
import type { Community, CommunityEvent, Member } from '../../core/api/records';
import { ShellContext, type ShellContextValue } from '../../core/appContext';
import { PromptOutlet } from '../../ui/promptService';

const enterRoom = vi.fn(async () => {});
vi.mock('../../communities/events/eventRoom', () => ({
  useEventRoom: () => ({ enter: enterRoom, leave: vi.fn(async () => {}), isIn: () => false }),
}));

const person = (id: string): Member => ({ id, username: id, displayName: id.toUpperCase(), avatarUrl: null });
const VOICE = { id: 'v1', name: 'Общий голосовой', type: 'voice' as const };

function club(memberCount: number, channels = [VOICE]): Community {
  const members = Array.from({ length: memberCount }, (_, i) => person(`m${i}`));
  return { id: 's1', name: 'Клуб', ownerId: 'm0', members, channels };
}

function mount(ui: preact.JSX.Element, { server = club(3), online = new Set<string>(), api = {} as Record<string, unknown> } = {}) {
  const shell = {
    gate: { user: { value: { id: 'm1' } } },
    store: {
      onlineIds: { value: online },
      now: { value: Date.parse('2026-03-04T12:00:00Z') },
      nameOf: (u: Member) => u.displayName || u.username,
      voiceChannelOf: () => null,
    },
    api: { listDiscussions: vi.fn(async () => []), ...api },
    token: 'tok',
    resolveUrl: (p: string) => `http://svc.example${p}`,
    openUserProfile: vi.fn(),
  } as unknown as ShellContextValue;
  const root = document.createElement('div');
  document.body.append(root);
  mounted.push(root);
  act(() =>
    render(
      <ShellContext.Provider value={shell}>
        <CommunityFrameContext.Provider value={{ server, toolSlot: null }}>
          {ui}
          <PromptOutlet />
        </CommunityFrameContext.Provider>
      </ShellContext.Provider>,
      root,
    ),
  );
  return root;
}

const settle = () => act(async () => await new Promise((r) => setTimeout(r, 0)));
const button = (within: ParentNode, label: string) =>
  [...within.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim() === label)!;
const choose = (select: HTMLSelectElement, value: string) =>
  act(() => {
    select.value = value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });

const mounted: HTMLElement[] = [];
beforeEach(() => {
  window.matchMedia = (() => ({ matches: false, addEventListener() {}, removeEventListener() {} })) as unknown as typeof window.matchMedia;
});
afterEach(() => {
  for (const root of mounted.splice(0)) act(() => render(null, root));
  document.body.innerHTML = '';
  enterRoom.mockClear();
});

describe('the overview', () => {
  it('shows at most eight people online while its heading and counts name them all', async () => {
    const server = club(10);
    const root = mount(<OverviewTab />, { server, online: new Set(server.members!.map((m) => m.id)) });
    await settle();
    const online = root.querySelector('[data-testid="overview-online"]')!;
    expect(online.querySelector('h3')!.textContent).toBe('Сейчас в сети — 10');
    expect(online.querySelectorAll('.overview-chip')).toHaveLength(8);
    expect(root.querySelector('[data-testid="overview-counts"]')!.textContent).toBe('10 участников · 1 канал · 10 в сети');
    expect(root.querySelector('[data-testid="overview-discussions"]')!.textContent).toContain('Обсуждений пока нет — начните первое.');
  });
});

describe('the invite dialog', () => {
  it('makes an invite on opening and a new one with both choices on every change; a failure shows no link', async () => {
    const createInvite = vi
      .fn()
      .mockResolvedValueOnce({ code: 'first1' })
      .mockResolvedValueOnce({ code: 'second2' })
      .mockRejectedValueOnce(new Error('нет связи'));
    mount(<InviteDialog serverId="s1" onClose={() => {}} />, { api: { createInvite } });
    await settle();
    const code = () => document.querySelector('[data-testid="invite-code"]')!.textContent;
    const link = () => document.querySelector('[data-testid="invite-link"]')!.textContent;
    expect([code(), link()]).toEqual(['first1', 'http://svc.example/#/join/first1']);

    const [uses, expiry] = [...document.querySelectorAll('select')];
    choose(uses, '5');
    await settle();
    choose(expiry, '604800');
    await settle();
    expect(createInvite.mock.calls.map((c) => c[1])).toEqual([
      { maxUses: 0, expiresIn: 0 },
      { maxUses: 5, expiresIn: 0 },
      { maxUses: 5, expiresIn: 604800 },
    ]);
    expect([code(), link()]).toEqual(['—', '—']);
    expect(document.querySelector('img[alt="QR-код приглашения"]')).toBeNull();
    expect([button(document, 'Код').disabled, button(document, 'Ссылка').disabled]).toEqual([true, true]);
  });
});

describe('the meetings', () => {
  const event = (over: Partial<CommunityEvent>): CommunityEvent => ({
    id: 'e1',
    title: 'Репетиция',
    startAt: '2026-03-05T09:05:00Z',
    durationMin: 90,
    going: 2,
    channelId: null,
    organizer: person('m0'),
    ...over,
  });

  it('enters a meeting whose room is gone by the meeting title, and shows no room name', async () => {
    const listEvents = vi.fn(async () => [event({ channelId: 'gone', live: true })]);
    const root = mount(<EventsSection />, { api: { listEvents } });
    await settle();
    const live = root.querySelector('[data-testid="events-live"]')!;
    expect(live.querySelector('[data-testid="event-meta"]')!.textContent).not.toContain('🔊');
    act(() => button(live, 'Войти').click());
    expect(enterRoom).toHaveBeenCalledWith({ communityId: 's1', roomId: 'gone', label: 'Репетиция' });
  });

  it('shows an answer at once and takes it back from the service when it is refused', async () => {
    const listEvents = vi.fn(async () => [event({ myRsvp: 'going' })]);
    const rsvpEvent = vi.fn(async () => {
      throw new Error('Встреча не найдена');
    });
    const root = mount(<EventsSection />, { api: { listEvents, rsvpEvent } });
    await settle();
    const meta = () => root.querySelector('[data-testid="event-meta"]')!.textContent;
    expect(meta()).toContain('1.5 ч · 2 идут');
    act(() => button(root, 'Не пойду').click());
    expect(meta()).toContain('1 идут');
    await settle();
    await settle();
    expect(listEvents).toHaveBeenCalledTimes(2);
    expect(meta()).toContain('2 идут');
  });

  it('creates a meeting without a room field where there are no voice rooms, sending no room', async () => {
    const createEvent = vi.fn(async () => {});
    const root = mount(<EventsSection />, { server: club(2, []), api: { listEvents: vi.fn(async () => []), createEvent } });
    await settle();
    act(() => button(root, 'Создать встречу').click());
    const dialog = document.querySelector('[role="dialog"][aria-label="Новая встреча"]')!;
    expect(dialog.textContent).not.toContain('Голосовая комната');
    const submit = button(dialog, 'Создать встречу');
    const type = (selector: string, value: string) =>
      act(() => {
        const field = dialog.querySelector<HTMLInputElement>(selector)!;
        field.value = value;
        field.dispatchEvent(new Event('input', { bubbles: true }));
      });
    type('input[placeholder="Планёрка команды"]', '   ');
    type('input[type="datetime-local"]', '2026-03-05T09:05');
    expect(submit.disabled).toBe(true);
    type('input[placeholder="Планёрка команды"]', '  Планёрка  ');
    act(() => submit.click());
    await settle();
    expect(createEvent).toHaveBeenCalledWith(
      's1',
      { title: 'Планёрка', description: '', startAt: new Date(2026, 2, 5, 9, 5).toISOString(), durationMin: 30, channelId: null },
      'tok',
    );
  });
});
