import { expect, type Browser, type BrowserContext, type Page } from '@playwright/test';
import { register, signIn } from './ui';

export interface Person {
  context: BrowserContext;
  page: Page;
  id: string;
  token: string;
  username: string;
}

async function whoAmI(page: Page, origin: string): Promise<{ id: string; token: string }> {
  const token = (await page.evaluate(() => localStorage.getItem('token'))) ?? '';
  const me = await page.request.get(`${origin}/auth/me`, { headers: { Authorization: `Bearer ${token}` } });
  const body = (await me.json()) as { user: { id: string } };
  return { id: body.user.id, token };
}

/** A new browser context (a device) where a new user registers and reaches the home screen. */
export async function newPerson(browser: Browser, origin: string, username: string, displayName = ''): Promise<Person> {
  return registerIn(await browser.newContext(), origin, username, displayName);
}

/** A new user registers in the given context and reaches the home screen. */
export async function registerIn(context: BrowserContext, origin: string, username: string, displayName = ''): Promise<Person> {
  const page = await context.newPage();
  await page.goto(origin + '/');
  await register(page, username, 'secret1', displayName);
  await expect(page.getByTestId('user-name')).toBeVisible();
  return { context, page, username, ...(await whoAmI(page, origin)) };
}

/** Another device of an existing user: a fresh context that signs in with the password. */
export async function secondDevice(browser: Browser, origin: string, username: string): Promise<Person> {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(origin + '/');
  await signIn(page, username, 'secret1');
  await expect(page.getByTestId('user-name')).toBeVisible();
  return { context, page, username, ...(await whoAmI(page, origin)) };
}

export async function sendDirectMessage(from: Person, origin: string, toId: string, text: string) {
  await from.page.goto(`${origin}/#/messages/${toId}`);
  // A send before the channel is up fails at once as offline; the test is about delivery, not start-up.
  await expectConnected(from.page);
  const field = from.page.getByRole('textbox', { name: 'Сообщение' });
  await field.fill(text);
  await field.press('Enter');
  // Delivered: a single check, or a double one at once when the peer has the conversation open.
  await expect(from.page.getByTestId('message').filter({ hasText: text })).toHaveAttribute('data-delivery', /^(sent|read)$/);
}

/** The conversation rows of the home screen, top first. */
export const homeRows = (page: Page) => page.getByTestId('recent-conversations').locator('a.row');

/** Waits until the page's realtime channel is connected. */
export async function expectConnected(page: Page) {
  await expect(page.locator('.shell')).toHaveAttribute('data-connected', 'true');
}

/** Makes two users friends through the service at once: each asks the other, and the second request is accepted. */
export async function befriend(origin: string, a: Pick<Person, 'token' | 'username'>, b: Pick<Person, 'token' | 'username'>) {
  const ask = async (from: typeof a, to: typeof b) => {
    const r = await fetch(`${origin}/friends/requests`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${from.token}` },
      body: JSON.stringify({ username: to.username }),
    });
    expect(r.ok, `friend request from ${from.username}`).toBe(true);
    return (await r.json()) as { status?: string };
  };
  await ask(a, b);
  expect((await ask(b, a)).status).toBe('accepted');
}
