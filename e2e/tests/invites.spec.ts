import { type Page } from '@playwright/test';
import jsQR from 'jsqr';
import { PNG } from 'pngjs';
import { expect, test } from '../support/test';
import { communityMenu, createCommunity, seedCommunity, serviceCall } from '../support/communities';
import { expireInvite } from '../support/database';
import { DevService } from '../support/service';

let service: DevService;

test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

const inviteDialog = (page: Page) => page.getByRole('dialog', { name: 'Пригласить в сообщество' });

/** Picks a choice of the open invite dialog and waits for the new invite it makes; answers its code and link. */
async function choose(page: Page, field: 'МАКСИМУМ ИСПОЛЬЗОВАНИЙ' | 'ИСТЕКАЕТ ЧЕРЕЗ', label: string) {
  const dialog = inviteDialog(page);
  const before = await dialog.getByTestId('invite-code').textContent();
  await dialog.getByLabel(field).selectOption({ label });
  await expect(dialog.getByTestId('invite-code')).not.toHaveText(before!);
  await expect(dialog.getByTestId('invite-code')).toHaveText(/^[A-Za-z0-9]{6,}$/);
  const code = (await dialog.getByTestId('invite-code').textContent())!;
  await expect(dialog.getByTestId('invite-link')).toHaveText(`${service.origin}/#/join/${code}`);
  return { code, link: `${service.origin}/#/join/${code}` };
}

/** Reads the QR code shown on screen from a screenshot of it. */
async function readQr(page: Page): Promise<string | null> {
  const png = PNG.sync.read(await inviteDialog(page).getByRole('img', { name: 'QR-код приглашения' }).screenshot());
  return jsQR(new Uint8ClampedArray(png.data), png.width, png.height)?.data ?? null;
}

test('a one-use invite admits one person and refuses the next; an expired one is refused; the QR code reads as the link', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  const clara = await people.newPerson(service.origin, 'clara', 'Клара');
  await createCommunity(anna.page, 'Хор');

  await communityMenu(anna.page, 'Пригласить');
  await expect(inviteDialog(anna.page).getByTestId('invite-code')).toHaveText(/^[A-Za-z0-9]{6,}$/);
  const once = await choose(anna.page, 'МАКСИМУМ ИСПОЛЬЗОВАНИЙ', '1 использование');
  // The picture is remade for the new link: what a phone would read is exactly the link on screen.
  await expect.poll(() => readQr(anna.page)).toBe(once.link);

  await boris.page.goto(once.link);
  await expect(boris.page.getByTestId('community-name')).toHaveText('Хор');
  await clara.page.goto(once.link);
  await expect(clara.page.getByRole('alert')).toHaveText('Приглашение уже использовано максимальное число раз');
  await clara.page.getByRole('link', { name: 'На главную' }).click();
  await expect(clara.page).toHaveURL(`${service.origin}/#/`);

  const timed = await choose(anna.page, 'ИСТЕКАЕТ ЧЕРЕЗ', '30 минут');
  expireInvite(service.data, timed.code);
  await clara.page.goto(timed.link);
  await expect(clara.page.getByRole('alert')).toHaveText('Срок действия приглашения истёк');
});

test('"Присоединиться по ссылке" takes a full link, an invite path and a bare code, and back does not return to joining', async ({ people }) => {
  const owner = await people.newPerson(service.origin, 'olga', 'Ольга');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  const forms: Array<[string, (code: string) => string]> = [
    ['Первый клуб', (code) => `${service.origin}/#/join/${code}?from=chat`],
    ['Второй клуб', (code) => `  ${service.origin}/invite/${code}  `],
    ['Третий клуб', (code) => code],
  ];
  for (const [name, form] of forms) {
    const { id } = await seedCommunity(service.origin, owner, name);
    const { code } = await serviceCall<{ code: string }>(service.origin, owner.token, 'POST', `/servers/${id}/invites`, {});

    const page = boris.page;
    await page.goto(`${service.origin}/#/`);
    await expect(page.getByRole('heading', { level: 1 })).toContainText('Борис');
    await page.getByRole('button', { name: 'Создать', exact: true }).click();
    await page.getByRole('menuitem', { name: /Присоединиться по ссылке/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Присоединиться по ссылке' });
    await expect(dialog.getByRole('button', { name: 'Присоединиться' })).toBeDisabled();
    await expect(dialog.getByLabel('Ссылка-приглашение')).toBeFocused();
    await dialog.getByLabel('Ссылка-приглашение').fill(form(code));
    await dialog.getByRole('button', { name: 'Присоединиться' }).click();
    await expect(page.getByTestId('community-name')).toHaveText(name);
    await expect(page).toHaveURL(`${service.origin}/#/communities/${id}`);

    await page.goBack();
    await expect(page).toHaveURL(`${service.origin}/#/`);
  }
});
