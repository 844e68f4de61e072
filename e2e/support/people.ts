import { expect, type Browser, type BrowserContext, type BrowserContextOptions, type Page } from '@playwright/test';
import { createAccount, openAsDevice, PASSWORD } from './accounts';
import { signIn } from './ui';

export interface Person {
  context: BrowserContext;
  page: Page;
  id: string;
  token: string;
  username: string;
}

export type Theme = 'light' | 'dark';

export interface DeviceOptions extends BrowserContextOptions {
  /** The appearance stored on the device before its first page, so no frame is drawn in the other one. */
  theme?: Theme;
}

/**
 * The browser contexts (devices) of one test. Each test gets its own through the `people` fixture, which closes
 * them all when the test ends, pass or fail: a context left open keeps running the app in the shared browser.
 */
export class People {
  private readonly open = new Set<BrowserContext>();

  constructor(private readonly browser: Browser) {}

  /** A new device, closed with the test. */
  async device({ theme, ...options }: DeviceOptions = {}): Promise<BrowserContext> {
    const context = await this.browser.newContext(options);
    this.open.add(context);
    context.on('close', () => this.open.delete(context));
    if (theme) await context.addInitScript((t) => localStorage.setItem('themeMode', t), theme);
    return context;
  }

  /**
   * A new user made through the service's API, on a new device that already holds its key, at the home screen.
   * Signing up on the screen, which derives the password keys in the page, is left to the tests about it.
   */
  async newPerson(origin: string, username: string, displayName = '', options: DeviceOptions = {}): Promise<Person> {
    const account = await createAccount(origin, username, displayName);
    const context = await this.device(options);
    const page = await context.newPage();
    await openAsDevice(page, origin, account);
    await expect(page.getByTestId('user-name')).toBeVisible();
    return { context, page, id: account.id, token: account.token, username };
  }

  /** Another device of an existing user: a fresh context that signs in with the password. */
  async secondDevice(origin: string, username: string): Promise<Person> {
    const context = await this.device();
    const page = await context.newPage();
    await page.goto(origin + '/');
    await signIn(page, username, PASSWORD);
    await expect(page.getByTestId('user-name')).toBeVisible();
    return { context, page, username, ...(await whoAmI(page, origin)) };
  }

  /** Closes every device the test opened; a context closed already is skipped. */
  async closeAll(): Promise<void> {
    await Promise.all([...this.open].map((context) => context.close()));
    this.open.clear();
  }
}

async function whoAmI(page: Page, origin: string): Promise<{ id: string; token: string }> {
  const token = (await page.evaluate(() => localStorage.getItem('token'))) ?? '';
  const me = await page.request.get(`${origin}/auth/me`, { headers: { Authorization: `Bearer ${token}` } });
  const body = (await me.json()) as { user: { id: string } };
  return { id: body.user.id, token };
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
