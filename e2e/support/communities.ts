import { expect, type Page } from '@playwright/test';
import type { Person } from './people';

/** The communities directory, reached through the main navigation. */
export async function openDirectory(page: Page) {
  await page.getByRole('navigation', { name: 'Разделы' }).getByRole('link', { name: 'Сообщества' }).click();
  await expect(page.getByRole('heading', { name: 'Мои сообщества' })).toBeVisible();
}

/** Creates a community from the directory, opens it and returns its id. */
export async function createCommunity(page: Page, name: string): Promise<string> {
  await openDirectory(page);
  await page.getByRole('button', { name: 'Создать сообщество' }).click();
  const dialog = page.getByRole('dialog', { name: 'Создать сообщество' });
  await dialog.getByLabel('Название').fill(name);
  await dialog.getByRole('button', { name: 'Создать' }).click();
  await expect(dialog).toHaveCount(0);
  await page.getByTestId('community-card').filter({ hasText: name }).getByRole('link', { name: 'Открыть' }).click();
  await expect(page.getByTestId('community-frame')).toBeVisible();
  return new URL(page.url()).hash.split('/')[2]!;
}

/** Chooses an item of the open community's management menu. */
export async function communityMenu(page: Page, item: string) {
  await page.getByRole('button', { name: 'Управление сообществом' }).click();
  await page.getByRole('menuitem', { name: item }).click();
}

/** The open community's invitation code, read from its invite dialog, which is closed again. */
export async function inviteCode(page: Page): Promise<string> {
  await communityMenu(page, 'Пригласить');
  const code = page.getByTestId('invite-code');
  await expect(code).toHaveText(/^[A-Za-z0-9]{6,}$/);
  const text = (await code.textContent())!;
  await page.getByRole('dialog', { name: 'Пригласить в сообщество' }).getByRole('button', { name: 'Закрыть' }).click();
  return text;
}

/** Joins a community with its code on the directory's join panel and waits for the success line. */
export async function joinByCode(person: Person, code: string) {
  await openDirectory(person.page);
  await person.page.getByRole('textbox', { name: 'Введите код' }).fill(code);
  await person.page.getByRole('button', { name: 'Присоединиться' }).click();
  await expect(person.page.getByText('Вы вступили в сообщество ✓')).toBeVisible();
}

/** A request to the service's API as the token's user, for what a test sets up rather than proves. */
export async function serviceCall<T = Record<string, unknown>>(origin: string, token: string, method: string, path: string, body?: unknown): Promise<T> {
  const r = await fetch(origin + path, {
    method,
    headers: { Authorization: `Bearer ${token}`, ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}) },
    body: body !== undefined ? JSON.stringify(body) : undefined,
  });
  if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${await r.text()}`);
  return (await r.json()) as T;
}

export interface CommunitySeed {
  id: string;
  voiceRoomId: string;
}

/** A community made through the API, with the given people joined by an invite. */
export async function seedCommunity(origin: string, owner: Person, name: string, members: Person[] = []): Promise<CommunitySeed> {
  const { server } = await serviceCall<{ server: { id: string; channels: Array<{ id: string; type: string }> } }>(
    origin,
    owner.token,
    'POST',
    '/servers',
    { name },
  );
  const { code } = await serviceCall<{ code: string }>(origin, owner.token, 'POST', `/servers/${server.id}/invites`, {});
  for (const m of members) await serviceCall(origin, m.token, 'POST', `/invites/${code}/join`, {});
  return { id: server.id, voiceRoomId: server.channels.find((c) => c.type === 'voice')!.id };
}
