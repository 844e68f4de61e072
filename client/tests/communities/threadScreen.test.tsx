// @vitest-environment jsdom
import { signal } from '@preact/signals';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { CommunityFrameContext } from '../../communities/communityContext';
import { ThreadScreen } from '../../communities/discussions/ThreadScreen';
import type { Community, Discussion, Post, User } from '../../core/api/records';
import { ShellContext, type ShellContextValue } from '../../core/appContext';

const OLGA: User = { id: 'olga', username: 'olga', displayName: 'Ольга' };
const PETR: User = { id: 'petr', username: 'petr', displayName: 'Пётр' };
let root: HTMLElement;
beforeEach(() => {
  window.matchMedia = (() => ({ matches: false, addEventListener() {}, removeEventListener() {} })) as unknown as typeof window.matchMedia;
  root = document.createElement('div');
  document.body.append(root);
});
afterEach(() => {
  render(null, root);
  root.remove();
});
const settle = () => act(async () => await new Promise((r) => setTimeout(r, 0)));

function mount() {
  const post: Post = { id: 'p1', content: 'Первый', author: PETR, createdAt: '2026-03-01T10:00:00.000Z', reactions: [] } as unknown as Post;
  const discussion = { id: 'd1', title: 'Тема', pinned: false, author: PETR, posts: [post], tags: [] } as unknown as Discussion;
  let answerPin: (v: { pinned: boolean }) => void = () => undefined;
  const shell = {
    api: {
      getDiscussion: async () => ({ discussion }),
      pinDiscussion: () => new Promise<{ pinned: boolean }>((ok) => (answerPin = ok)),
      toggleReaction: async () => undefined,
    },
    token: 'tok',
    store: {
      setActiveDiscussion() {},
      markDiscussionRead() {},
      nameOf: (u?: User) => u?.displayName ?? '',
      onlineIds: signal(new Set([PETR.id])),
    },
    gate: { user: { value: OLGA } },
    router: { navigate() {} },
    resolveUrl: (p: string) => p,
    openUserProfile() {},
  } as unknown as ShellContextValue;
  const server = { id: 's1', name: 'Клуб', ownerId: OLGA.id, members: [OLGA, PETR] } as unknown as Community;
  act(() =>
    render(
      <ShellContext.Provider value={shell}>
        <CommunityFrameContext.Provider value={{ server, toolSlot: null }}>
          <ThreadScreen discussionId="d1" />
        </CommunityFrameContext.Provider>
      </ShellContext.Provider>,
      root,
    ),
  );
  return { answerPin: (v: { pinned: boolean }) => answerPin(v) };
}

it('a pin answer that lands after a reaction keeps the reaction', async () => {
  const t = mount();
  await settle();
  await act(async () => root.querySelector<HTMLButtonElement>('[aria-label="Действия с обсуждением"]')!.click());
  await act(async () => [...root.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')].find((b) => b.textContent?.includes('Закрепить'))!.click());
  // While the pin is on its way, a reaction is added.
  await act(async () => [...root.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.includes('Реакция'))!.click());
  await act(async () => root.querySelector<HTMLElement>('.thread-post__emoji')!.click());
  expect(root.querySelectorAll('[data-testid="reaction-chip"]')).toHaveLength(1);
  await act(async () => t.answerPin({ pinned: true }));
  await settle();
  expect(root.querySelector('[data-testid="thread-pinned"]')).not.toBeNull();
  expect(root.querySelectorAll('[data-testid="reaction-chip"]')).toHaveLength(1);
});

it('post and participant avatars open the profile with a label and show who is online', async () => {
  mount();
  await settle();
  const labelled = [...root.querySelectorAll('[aria-label="Открыть профиль Пётр"]')];
  // The post's avatar and the "Активные участники" one.
  expect(labelled).toHaveLength(2);
  for (const b of labelled) expect(b.querySelector('.avatar__online')).not.toBeNull();
});
