// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { CommunityFrameContext } from '../../communities/communityContext';
import { ThreadComposer } from '../../communities/discussions/ThreadComposer';
import type { Community, Post } from '../../core/api/records';
import { ShellContext, type ShellContextValue } from '../../core/appContext';
import { ApiError } from '../../core/transport/apiError';

const MUTED = 'Вы в муте в этом сообществе и не можете писать ещё 25 мин';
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

function type(text: string) {
  const field = root.querySelector('textarea')!;
  act(() => {
    field.value = text;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

/** The composer in a community with no members, posting through `addPost`. */
function mount(addPost: (...args: unknown[]) => Promise<{ post: Post }>, onPosted: (post: Post) => void) {
  const shell = {
    api: { addPost },
    token: 'tok',
    store: { nameOf: () => '' },
    gate: { user: { value: { id: 'clara' } } },
    resolveUrl: (p: string) => p,
  } as unknown as ShellContextValue;
  const server = { id: 's1', name: 'Клуб', ownerId: 'olga', members: [] } as unknown as Community;
  act(() =>
    render(
      <ShellContext.Provider value={shell}>
        <CommunityFrameContext.Provider value={{ server, toolSlot: null }}>
          <ThreadComposer discussionId="d1" replyTo={null} onCancelReply={() => {}} onPosted={onPosted} />
        </CommunityFrameContext.Provider>
      </ShellContext.Provider>,
      root,
    ),
  );
}

it('a refused post shows the service’s reason and keeps the draft; the next try clears both', async () => {
  const posted: Post = { id: 'p1', content: 'Ход конём' } as Post;
  const addPost = vi.fn().mockRejectedValueOnce(new ApiError(MUTED, 403)).mockResolvedValueOnce({ post: posted });
  const onPosted = vi.fn();
  mount(addPost, onPosted);

  type('Ход конём');
  act(() => root.querySelector('form')!.requestSubmit());
  await settle();
  expect(root.querySelector('[role="alert"]')?.textContent).toBe(MUTED);
  expect(root.querySelector('textarea')!.value).toBe('Ход конём');
  expect(onPosted).not.toHaveBeenCalled();

  act(() => root.querySelector('form')!.requestSubmit());
  await settle();
  expect(onPosted).toHaveBeenCalledWith(posted);
  expect(root.querySelector('[role="alert"]')).toBeNull();
  expect(root.querySelector('textarea')!.value).toBe('');
});

it('text typed on while a post is on its way stays when it lands; only what was sent leaves the field', async () => {
  let land: (v: { post: Post }) => void = () => undefined;
  const addPost = vi.fn(() => new Promise<{ post: Post }>((ok) => (land = ok)));
  mount(addPost, () => {});
  type('Первое');
  act(() => root.querySelector('form')!.requestSubmit());
  type('Первое и второе');
  await act(async () => land({ post: { id: 'p1', content: 'Первое' } as Post }));
  await settle();
  expect(addPost).toHaveBeenCalledTimes(1);
  expect(root.querySelector('textarea')!.value).toBe('и второе');
});
