// What the service accepts as a login, a password and a display name, with the texts it refuses with.

export const texts = {
  usernameRule: 'Логин: от 3 до 32 символов — латинские буквы, цифры, точка, дефис или подчёркивание',
  usernameTaken: 'Это имя пользователя уже занято',
  passwordShort: 'Пароль — минимум 6 символов',
  passwordLong: 'Пароль слишком длинный (не больше 200 символов)',
  newPasswordShort: 'Новый пароль — минимум 6 символов',
  wrongCredentials: 'Неверное имя пользователя или пароль',
  wrongCurrentPassword: 'Неверный текущий пароль',
  wrongPassword: 'Неверный пароль',
  displayNameLong: 'Ник — не длиннее 32 символов',
} as const;

const USERNAME = /^[A-Za-z0-9._-]{3,32}$/;

/** The refusal text for a login, or null when it is acceptable. */
export function usernameProblem(username: string): string | null {
  return USERNAME.test(username) ? null : texts.usernameRule;
}

export function passwordProblem(password: string, short: string = texts.passwordShort): string | null {
  if (password.length < 6) return short;
  if (password.length > 200) return texts.passwordLong;
  return null;
}

/** Trimmed display name, null when empty; throws nothing, the caller checks the length. */
export function normaliseDisplayName(value: string): string | null {
  const trimmed = value.trim();
  return trimmed === '' ? null : trimmed;
}

export const DISPLAY_NAME_MAX = 32;
