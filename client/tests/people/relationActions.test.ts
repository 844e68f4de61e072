import { describe, expect, it } from 'vitest';
import type { User } from '../../core/api/records';
import { ApiError } from '../../core/transport/apiError';
import { blockAsked, deleteConversationAsked, removeFriendAsked, reportAsked, type RelationDeps } from '../../widgets/people/relationActions';

const BOB: User = { id: 'u-bob', username: 'bob', displayName: 'Боб' };

/** Dependencies that answer the questions as told and record every call and every alert. */
function deps(answers: { confirm?: boolean; prompt?: string | null; fail?: boolean; deleteError?: unknown; removeRefused?: boolean }) {
  const calls: unknown[][] = [];
  const alerts: string[] = [];
  const questions: string[] = [];
  const d: RelationDeps = {
    token: 'tok',
    api: {
      async blockUser(id, token) {
        calls.push(['blockUser', id, token]);
        if (answers.fail) throw new Error('down');
      },
      async report(type, id, reason, token) {
        calls.push(['report', type, id, reason, token]);
        if (answers.fail) throw new Error('down');
      },
    },
    async removeFriend(id) {
      calls.push(['removeFriend', id]);
      return !answers.removeRefused;
    },
    async deleteConversation(id) {
      calls.push(['deleteConversation', id]);
      if (answers.deleteError !== undefined) throw answers.deleteError;
    },
    async confirm(q) {
      questions.push(q);
      return answers.confirm ?? false;
    },
    async prompt(q) {
      questions.push(q);
      return answers.prompt === undefined ? null : answers.prompt;
    },
    async alert(text) {
      alerts.push(text);
    },
  };
  return { d, calls, alerts, questions };
}

describe('reporting a user', () => {
  it.each([
    ['cancelled', null, false, [], []],
    ['with an empty reason', '', false, [['report', 'user', BOB.id, '', 'tok']], ['Жалоба отправлена — модераторы её рассмотрят.']],
    ['with a reason', 'спам', false, [['report', 'user', BOB.id, 'спам', 'tok']], ['Жалоба отправлена — модераторы её рассмотрят.']],
    ['when the service fails', 'спам', true, [['report', 'user', BOB.id, 'спам', 'tok']], ['Не удалось отправить жалобу']],
  ] as const)('%s', async (_case, prompt, fail, sent, told) => {
    const t = deps({ prompt, fail });
    await reportAsked(t.d, BOB, 'Боб');
    expect(t.questions).toEqual(['Пожаловаться на Боб? Опишите причину (необязательно):']);
    expect(t.calls).toEqual(sent);
    expect(t.alerts).toEqual(told);
  });
});

describe('blocking and removing', () => {
  it.each([
    ['refused', false, false, false, [], []],
    ['agreed', true, false, true, [['blockUser', BOB.id, 'tok']], []],
    ['agreed but the service fails', true, true, false, [['blockUser', BOB.id, 'tok']], ['Не удалось заблокировать пользователя']],
  ] as const)('a block %s', async (_case, confirm, fail, blocked, sent, told) => {
    const t = deps({ confirm, fail });
    expect(await blockAsked(t.d, BOB, 'Боб')).toBe(blocked);
    expect(t.questions).toEqual(['Заблокировать Боб? Вы перестанете получать сообщения и звонки, дружба будет удалена.']);
    expect(t.calls).toEqual(sent);
    expect(t.alerts).toEqual(told);
  });

  it('removes a friend only after a yes', async () => {
    const no = deps({ confirm: false });
    expect(await removeFriendAsked(no.d, BOB, 'Удалить Боб из друзей?')).toBe(false);
    expect(no.calls).toEqual([]);
    const yes = deps({ confirm: true });
    expect(await removeFriendAsked(yes.d, BOB, 'Удалить Боб из друзей?')).toBe(true);
    expect(yes.calls).toEqual([['removeFriend', BOB.id]]);
    // A refusal by the service is not a removal: the screen must not leave the conversation.
    const refused = deps({ confirm: true, removeRefused: true });
    expect(await removeFriendAsked(refused.d, BOB, 'Удалить Боб из друзей?')).toBe(false);
    expect(refused.calls).toEqual([['removeFriend', BOB.id]]);
  });
});

describe('deleting the conversation', () => {
  it.each([
    ['refused', false, undefined, false, [], []],
    ['agreed', true, undefined, true, [['deleteConversation', BOB.id]], []],
    ['refused by the service with its reason', true, new ApiError('Пользователь не найден', 404), false, [['deleteConversation', BOB.id]], ['Пользователь не найден']],
    ['failed without a service answer text', true, new ApiError('', 500), false, [['deleteConversation', BOB.id]], ['Не удалось удалить переписку']],
    ['failed by a fault that is not the service', true, new TypeError('x is undefined'), false, [['deleteConversation', BOB.id]], ['Не удалось удалить переписку']],
  ] as const)('%s', async (_case, confirm, deleteError, gone, sent, told) => {
    const t = deps({ confirm, deleteError });
    expect(await deleteConversationAsked(t.d, BOB, 'Боб')).toBe(gone);
    expect(t.questions).toEqual(['Удалить всю переписку с Боб? История исчезнет у обоих.']);
    expect(t.calls).toEqual(sent);
    expect(t.alerts).toEqual(told);
  });
});
