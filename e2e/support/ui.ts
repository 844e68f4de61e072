import { expect, type Page } from '@playwright/test';

export async function register(page: Page, username: string, password: string, displayName = '') {
  await page.getByRole('button', { name: 'Нет аккаунта? Создать' }).click();
  await page.getByLabel('Логин (для входа)').fill(username);
  if (displayName) await page.getByLabel('Ник для отображения (необязательно)').fill(displayName);
  await page.getByLabel('Пароль').fill(password);
  await page.getByRole('button', { name: 'Зарегистрироваться' }).click();
}

export async function signIn(page: Page, username: string, password: string) {
  await page.getByLabel('Имя пользователя').fill(username);
  await page.getByLabel('Пароль').fill(password);
  await page.getByRole('button', { name: 'Войти', exact: true }).click();
}

export async function expectSignInScreen(page: Page) {
  await expect(page.getByText('С возвращением!')).toBeVisible();
}

export const storedToken = (page: Page) => page.evaluate(() => localStorage.getItem('token'));

/** Opens the user menu and chooses "Выйти". */
export async function signOut(page: Page) {
  await page.getByTestId('user-name').click();
  await page.getByRole('menuitem', { name: 'Выйти' }).click();
}
