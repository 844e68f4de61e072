import { describe, expect, it } from 'vitest';
import type { User } from '../../core/api/records';
import { loadedSenders } from '../../conversations/view/loadedSenders';
import type { ChatMessage } from '../../conversations/view/messageRules';

const ANN: User = { id: 'ann', username: 'ann', displayName: 'Аня' };
const BOB: User = { id: 'bob', username: 'bob', displayName: 'Боб' };
const CAROL: User = { id: 'carol', username: 'carol', displayName: 'Кэрол' };

const msg = (id: string, sender: User, answered?: User): ChatMessage => ({
  id,
  senderId: sender.id,
  sender,
  content: id,
  createdAt: '2025-01-01T00:00:00.000Z',
  replyTo: answered ? { id: `q-${id}`, content: '', senderId: answered.id, sender: answered } : null,
});

const names = (m: Map<string, { displayName?: string | null }>) => [...m].map(([id, u]) => `${id}:${u.displayName}`);

describe('senders of the loaded messages', () => {
  const a = msg('a', ANN);
  const b = msg('b', BOB, ANN);
  const base = loadedSenders([a, b], null);

  it.each([
    ['a new message at the end', [a, b, msg('c', CAROL)], ['ann:Аня', 'bob:Боб', 'carol:Кэрол']],
    ['a new message answering someone not seen before', [a, b, msg('c', BOB, CAROL)], ['ann:Аня', 'bob:Боб', 'carol:Кэрол']],
    ['older history in front', [msg('z', CAROL), a, b], ['carol:Кэрол', 'ann:Аня', 'bob:Боб']],
    ['a message replaced in place', [a, { ...b, sender: { ...BOB, displayName: 'Борис' } }], ['ann:Аня', 'bob:Борис']],
    ['the history cleared', [], []],
  ])('%s', (_, next, expected) => {
    expect(names(loadedSenders(next, base).names)).toEqual(expected);
  });

  it('keeps the same names when nothing was added and never changes the last result', () => {
    const before = names(base.names);
    expect(loadedSenders([a, b], base).names).toBe(base.names);
    loadedSenders([a, b, msg('c', CAROL)], base);
    expect(names(base.names)).toEqual(before);
  });
});
