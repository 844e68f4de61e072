import { signal } from '@preact/signals';
import type { SettingsSection } from '../../core/shell/context';
import type { Outcome } from '../../core/session/gate';

/*
 * A password change or a claim hands the session a new token, and the signed-in shell is rebuilt for it from
 * nothing. The settings dialog and the answer of the form that caused it must survive that rebuild: the open
 * dialog is remembered here with the token it was opened under, and the form answers live outside the
 * components that show them.
 */

interface OpenDialog {
  userId: string;
  token: string;
  section: SettingsSection;
}

let open: OpenDialog | null = null;

/** Records the dialog as open on a section; called on every change of section. */
export function rememberOpen(userId: string, token: string, section: SettingsSection): void {
  open = { userId, token, section };
}

/** The user closed the dialog, or the session it belonged to ended. Only the dialog of that token is forgotten. */
export function forgetOpen(token: string): void {
  if (open?.token === token) open = null;
}

/**
 * For a shell starting under a token: the section of a dialog the same user had open under the previous token.
 * Anything else (another user, the same token, nothing open) gives null.
 */
export function reopenedSection(userId: string, token: string): SettingsSection | null {
  if (!open || open.userId !== userId || open.token === token) return null;
  return open.section;
}

export type AccountForm = 'claim' | 'password';

export interface AccountAnswer {
  userId: string;
  form: AccountForm;
  outcome: Outcome;
}

/** The latest answer of an account form, shown by whichever account section is mounted now. */
export const accountAnswer = signal<AccountAnswer | null>(null);

export function answerFor(userId: string, form: AccountForm): Outcome | null {
  const a = accountAnswer.value;
  return a && a.userId === userId && a.form === form ? a.outcome : null;
}
