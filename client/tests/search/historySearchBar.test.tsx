// @vitest-environment jsdom
import { signal } from '@preact/signals';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, expect, it } from 'vitest';
import { HistorySearch, type HistorySearchProps } from '../../conversations/search/HistorySearch';
import type { ChatMessage } from '../../conversations/view/messageRules';

const root = document.createElement('div');
document.body.append(root);
afterEach(() => render(null, root));

const base: Omit<HistorySearchProps<ChatMessage>, 'count' | 'scanning' | 'messages'> = {
  partnerName: 'Писатель',
  raw: 'жираф',
  setRaw: () => undefined,
  query: 'жираф',
  error: '',
  retry: () => undefined,
  encrypted: true,
  nameOfSender: () => 'Писатель',
  onClose: () => undefined,
  onChoose: () => undefined,
};

it('redraws the running count of a scan by itself, without drawing the conversation around it again', () => {
  const count = signal(50);
  let parentRenders = 0;
  function Parent() {
    parentRenders++;
    return <HistorySearch<ChatMessage> {...base} count={count} scanning messages={[]} />;
  }
  act(() => render(<Parent />, root));
  const shown = () => root.querySelector('[data-testid="search-scan-count"]')?.textContent;
  expect(shown()).toBe('50');
  expect(root.textContent).toContain('Проверяем всю переписку на этом устройстве…');
  act(() => {
    count.value = 1050;
  });
  expect(shown()).toBe('1050');
  expect(parentRenders).toBe(1);
});

