import type { User } from '../../core/api/records';
import { isApiError } from '../../core/transport/apiError';

/** What the relation actions need: the service calls, the store's removal, and the three kinds of question. */
export interface RelationDeps {
  api: {
    blockUser: (userId: string, token: string) => Promise<void>;
    report: (targetType: 'user' | 'post', targetId: string, reason: string, token: string) => Promise<void>;
  };
  token: string;
  /** Answers whether the service removed the friend. */
  removeFriend: (userId: string) => Promise<boolean>;
  /** Deletes the whole direct conversation for both sides; rejects with the service's error. */
  deleteConversation: (userId: string) => Promise<void>;
  confirm: (question: string, options?: { confirmLabel?: string; danger?: boolean }) => Promise<boolean>;
  prompt: (question: string) => Promise<string | null>;
  alert: (text: string) => Promise<void>;
}

export const RELATION_TEXTS = {
  blockFailed: 'Не удалось заблокировать пользователя',
  reportSent: 'Жалоба отправлена — модераторы её рассмотрят.',
  reportFailed: 'Не удалось отправить жалобу',
  deleteConversationFailed: 'Не удалось удалить переписку',
} as const;

/** Asks first, then blocks; true when the user is blocked. A failure is told in an alert. */
export async function blockAsked(deps: RelationDeps, user: User, name: string): Promise<boolean> {
  const yes = await deps.confirm(
    `Заблокировать ${name}? Вы перестанете получать сообщения и звонки, дружба будет удалена.`,
    { confirmLabel: 'Заблокировать', danger: true },
  );
  if (!yes) return false;
  try {
    await deps.api.blockUser(user.id, deps.token);
    return true;
  } catch {
    await deps.alert(RELATION_TEXTS.blockFailed);
    return false;
  }
}

/** Asks for a reason (it may stay empty); cancelling sends nothing. */
export async function reportAsked(deps: RelationDeps, user: User, name: string): Promise<void> {
  const reason = await deps.prompt(`Пожаловаться на ${name}? Опишите причину (необязательно):`);
  if (reason === null) return;
  try {
    await deps.api.report('user', user.id, reason, deps.token);
    await deps.alert(RELATION_TEXTS.reportSent);
  } catch {
    await deps.alert(RELATION_TEXTS.reportFailed);
  }
}

/** Asks first with the given question, then removes the friend; true only when the friend is gone. */
export async function removeFriendAsked(deps: RelationDeps, user: User, question: string): Promise<boolean> {
  const yes = await deps.confirm(question, { confirmLabel: 'Удалить', danger: true });
  if (!yes) return false;
  return deps.removeFriend(user.id);
}

/** Asks first, then deletes the conversation for both; true when it is gone. A failure is told in an alert. */
export async function deleteConversationAsked(deps: RelationDeps, user: User, name: string): Promise<boolean> {
  const yes = await deps.confirm(`Удалить всю переписку с ${name}? История исчезнет у обоих.`, { confirmLabel: 'Удалить', danger: true });
  if (!yes) return false;
  try {
    await deps.deleteConversation(user.id);
    return true;
  } catch (e) {
    // The service's own words when it gave some; anything else is not for the user's eyes.
    await deps.alert(isApiError(e) && e.message ? e.message : RELATION_TEXTS.deleteConversationFailed);
    return false;
  }
}
