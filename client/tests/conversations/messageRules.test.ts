import { describe, expect, it } from 'vitest';
import {
  applyUpdate,
  markReadUpTo,
  menuPosition,
  mergeMessage,
  pinnedAfterUpdate,
  planSubmit,
  firstPageWith,
  prependOlder,
  resyncWith,
  withDelivery,
  type ChatMessage,
  type ReadyFile,
} from '../../conversations/view/messageRules';

const ME = 'me';
const PEER = 'peer';
const at = (minute: number) => new Date(Date.UTC(2026, 0, 1, 12, minute)).toISOString();
const msg = (id: string, minute: number, extra: Partial<ChatMessage> = {}): ChatMessage => ({
  id,
  senderId: ME,
  content: id,
  createdAt: at(minute),
  ...extra,
});
const ids = (list: ChatMessage[]) => list.map((m) => `${m.id}:${m.delivery ?? '-'}`);

describe('merging acknowledgements and events', () => {
  const pending = msg('pending:dm:a', 5, { clientId: 'dm:a', delivery: 'sending' });
  const server = msg('s1', 5, { clientId: 'dm:a' });

  it.each([
    ['the acknowledgement replaces the pending copy', [msg('x', 1), pending], [server], ['x:-', 's1:sent']],
    ['an acknowledgement after the echo leaves one copy', [pending], [server, server], ['s1:sent']],
    ['a later duplicate of the same client id goes', [pending, msg('s1', 5, { clientId: 'dm:a' })], [server], ['s1:sent']],
    ['an unknown message is appended as sent', [msg('x', 1)], [msg('y', 2, { senderId: PEER })], ['x:-', 'y:sent']],
    ['a message already read stays read', [msg('s1', 5, { clientId: 'dm:a', delivery: 'read' })], [server], ['s1:read']],
  ])('%s', (_name, list, incoming, expected) => {
    let out = list;
    for (const m of incoming) out = mergeMessage(out, m);
    expect(ids(out)).toEqual(expected);
  });
});

describe('read marks', () => {
  const list = [msg('a', 1), msg('b', 2, { senderId: PEER }), msg('c', 3), msg('d', 4, { delivery: 'sending' })];

  it('loaded messages are read up to the peer read time, only the own ones', () => {
    expect(ids(withDelivery(list, ME, at(3)))).toEqual(['a:read', 'b:sent', 'c:read', 'd:sent']);
    expect(ids(withDelivery(list, ME, null))).toEqual(['a:sent', 'b:sent', 'c:sent', 'd:sent']);
  });

  it('a read event turns delivered own messages up to its time read, never pending ones', () => {
    const delivered = list.map((m) => (m.delivery ? m : { ...m, delivery: 'sent' as const }));
    expect(ids(markReadUpTo(delivered, ME, at(3)))).toEqual(['a:read', 'b:sent', 'c:read', 'd:sending']);
    expect(markReadUpTo(delivered, ME, at(0))).toBe(delivered);
  });
});

describe('the first page keeps what happened while it loaded', () => {
  const failed = msg('pending:dm:f', 9, { clientId: 'dm:f', delivery: 'error' });
  const sending = msg('pending:dm:s', 8, { clientId: 'dm:s', delivery: 'sending' });
  it.each([
    ['a message that failed before the page came stays with its mark', [failed], [msg('a', 1)], ['a:-', 'pending:dm:f:error']],
    ['a pending copy the page already holds goes', [sending], [msg('a', 1), msg('s', 8, { clientId: 'dm:s' })], ['a:-', 's:-']],
    ['an event the page also holds appears once', [msg('b', 2, { delivery: 'sent' })], [msg('a', 1), msg('b', 2)], ['a:-', 'b:-']],
    ['an event newer than the page follows it', [msg('c', 3, { delivery: 'sent' })], [msg('a', 1)], ['a:-', 'c:sent']],
    ['nothing early leaves the page as it is', [], [msg('a', 1)], ['a:-']],
  ])('%s', (_name, list, page, expected) => {
    expect(ids(firstPageWith(list, page))).toEqual(expected);
  });
});

describe('older pages and the resync after a reconnection', () => {
  it('an older page goes in front without repeating loaded messages', () => {
    const out = prependOlder([msg('c', 3), msg('d', 4)], [msg('a', 1), msg('b', 2), msg('c', 3)]);
    expect(out.map((m) => m.id)).toEqual(['a', 'b', 'c', 'd']);
  });

  it('an unchanged page leaves the very same list', () => {
    const list = [msg('a', 1), msg('b', 2)];
    expect(resyncWith(list, [msg('a', 1), msg('b', 2)])).toBe(list);
  });

  it('edits, deletions and new messages come in, old reactions stay when the fresh copy has none', () => {
    const reactions = [{ emoji: '👍', count: 1, mine: true }];
    const list = [msg('old', 0), msg('a', 1, { reactions }), msg('b', 2)];
    const page = [
      msg('a', 1, { content: 'изменено', editedAt: at(9), reactions: [] }),
      msg('b', 2, { content: '', deletedAt: at(9) }),
      msg('n', 3, { senderId: PEER }),
    ];
    const out = resyncWith(list, page);
    expect(out.map((m) => [m.id, m.content, m.reactions?.length ?? 0])).toEqual([
      ['old', 'old', 0],
      ['a', 'изменено', 1],
      ['b', '', 0],
      ['n', 'n', 0],
    ]);
  });

  it.each([
    ['a failed copy whose acknowledgement was lost', 'error'],
    ['a copy still waiting for its acknowledgement', 'sending'],
  ] as const)('%s becomes the page message with its client id, once', (_name, delivery) => {
    const list = [msg('a', 1), msg('pending:dm:x', 2, { clientId: 'dm:x', delivery })];
    const out = resyncWith(list, [msg('a', 1), msg('s2', 2, { clientId: 'dm:x', delivery: 'sent' })]);
    expect(ids(out)).toEqual(['a:-', 's2:sent']);
  });
});

describe('updates', () => {
  it('keep reactions and read, and every quote of the message follows', () => {
    const reactions = [{ emoji: '🔥', count: 2, mine: false }];
    const list = [
      msg('a', 1, { reactions, delivery: 'read' }),
      msg('r', 2, { senderId: PEER, replyToId: 'a', replyTo: { id: 'a', content: 'a', senderId: ME } }),
    ];
    const out = applyUpdate(list, msg('a', 1, { content: 'новый текст', editedAt: at(5), reactions: undefined }));
    expect(out[0]).toMatchObject({ content: 'новый текст', reactions, delivery: 'read' });
    expect(out[1].replyTo).toMatchObject({ id: 'a', content: 'новый текст', editedAt: at(5) });
  });

  it('a deleted message leaves the pinned list; an edited one is replaced there', () => {
    const pinned = [msg('a', 1, { pinned: true }), msg('b', 2, { pinned: true })];
    expect(pinnedAfterUpdate(pinned, msg('a', 1, { deletedAt: at(3) })).map((m) => m.id)).toEqual(['b']);
    expect(pinnedAfterUpdate(pinned, msg('b', 2, { content: 'иначе' }))[1].content).toBe('иначе');
  });
});

describe('the composer', () => {
  const file = (name: string, fileKey: string | null = null): ReadyFile => ({
    attachment: { url: `/uploads/${name}`, name, type: 'image/png', size: 10 },
    fileKey,
  });
  const reply = msg('q', 1);

  it('three attachments and a text are three messages; only the first has the text and the reply', () => {
    const plan = planSubmit('смотри', reply, [file('1.png', 'k1'), file('2.png'), file('3.png', 'k3')]);
    expect(plan.map((p) => [p.text, p.replyTo?.id ?? null, p.attachment?.name, p.fileKey])).toEqual([
      ['смотри', 'q', '1.png', 'k1'],
      ['', null, '2.png', null],
      ['', null, '3.png', 'k3'],
    ]);
  });

  it('a text alone is one message; nothing to send is none', () => {
    expect(planSubmit('привет', null, [])).toHaveLength(1);
    expect(planSubmit('   ', reply, [])).toEqual([]);
  });

  it.each([
    [[500, 300], [500, 300]],
    [[2, 3], [8, 8]],
    [[1000, 700], [1024 - 238, 768 - 248]],
  ])('the menu at %j opens at %j in a 1024 × 768 window', (point, place) => {
    expect(menuPosition(point[0], point[1], 1024, 768)).toEqual({ left: place[0], top: place[1] });
  });
});
