// @vitest-environment jsdom
import { signal } from '@preact/signals';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { PeerInfoPanel } from '../../conversations/direct/PeerInfoPanel';
import type { DirectMessage, User } from '../../core/api/records';
import { ShellContext, type ShellContextValue } from '../../core/appContext';

const ME: User = { id: 'me', username: 'me', displayName: 'Я' };
const BOB: User = { id: 'bob', username: 'bob', displayName: 'Боб' };
let root: HTMLElement;

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
});
afterEach(() => {
  render(null, root);
  root.remove();
});

it('draws pinned messages as the bubble does: markup and mentions, not their raw tokens', async () => {
  const shell = {
    api: { getCommonServers: async () => [] },
    token: 't',
    store: { friends: signal([]), nicknames: signal({}) },
    gate: { user: signal(ME) },
    router: { navigate() {} },
    resolveUrl: (p: string) => p,
  } as unknown as ShellContextValue;
  const pinned: DirectMessage = {
    id: 'm1',
    senderId: BOB.id,
    recipientId: ME.id,
    sender: BOB,
    content: '**встреча** в 18:00, <@me> не опаздывай',
    createdAt: '2026-03-01T10:00:00.000Z',
    pinned: true,
  };
  await act(async () =>
    render(
      <ShellContext.Provider value={shell}>
        <PeerInfoPanel peer={BOB} name="Боб" statusLine="" online={false} pinned={[pinned]} nameOfSender={() => 'Боб'} onJump={() => {}} onUnpin={() => {}} />
      </ShellContext.Provider>,
      root,
    ),
  );
  const text = root.querySelector('[data-testid="pinned-text"]')!;
  expect(text.querySelector('strong')?.textContent).toBe('встреча');
  expect(text.textContent).toBe('встреча в 18:00, @Я не опаздывай');
});
