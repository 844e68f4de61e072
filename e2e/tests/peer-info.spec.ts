import { type Page } from '@playwright/test';
import { expect, test } from '../support/test';
import { befriend, expectConnected, sendDirectMessage } from '../support/people';
import { DevService } from '../support/service';

let service: DevService;

test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

async function call(page: Page, method: string, path: string, token: string, data?: unknown) {
  const r = await page.request.fetch(`${service.origin}${path}`, { method, headers: { Authorization: `Bearer ${token}` }, data });
  expect(r.ok(), `${method} ${path}`).toBe(true);
  return r.json();
}

test('the information panel: nickname, pinned messages that open and unpin, shared communities; a sheet on a narrow window', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  await befriend(service.origin, anna, boris);
  const { server } = await call(anna.page, 'POST', '/servers', anna.token, { name: 'Шахматный клуб' });
  await call(anna.page, 'POST', `/servers/${server.id}/members`, anna.token, { memberIds: [boris.id] });
  await sendDirectMessage(boris, service.origin, anna.id, 'Партия в субботу?');
  await sendDirectMessage(boris, service.origin, anna.id, 'Жду ответа');

  const page = anna.page;
  await page.goto(`${service.origin}/#/messages/${boris.id}`);
  await expectConnected(page);
  await page.getByTestId('message').filter({ hasText: 'Партия в субботу?' }).click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Закрепить' }).click();

  await page.getByRole('button', { name: 'Сведения' }).click();
  const panel = page.getByTestId('peer-info');
  await expect(panel).toContainText('Борис');
  const pins = panel.getByRole('region', { name: 'Закреплённые' });
  await expect(pins.getByTestId('pinned-text')).toContainText('Партия в субботу?');
  await expect(pins).toContainText('Борис ·');
  await expect(panel.getByRole('region', { name: 'Общие сообщества' })).toContainText('Шахматный клуб');

  // The nickname is what this user sees for the friend, here and in the header.
  const nickname = panel.getByPlaceholder('Как отображать этого друга');
  await expect(nickname).toHaveAttribute('maxlength', '32');
  await nickname.fill('Боря-шахматист');
  await expect(page.getByTestId('peer-name')).toHaveText('Боря-шахматист');
  await expect(panel).toContainText('Видите только вы');

  await pins.getByRole('button', { name: 'Открепить' }).click();
  await expect(pins).toHaveCount(0);

  await panel.getByRole('button', { name: 'Шахматный клуб' }).click();
  await expect(page).toHaveURL(new RegExp(`#/communities/${server.id}$`));

  // On a narrow window the name block opens the same panel as a sheet, left by "Назад".
  await page.setViewportSize({ width: 420, height: 800 });
  await page.goto(`${service.origin}/#/messages/${boris.id}`);
  await page.getByRole('button', { name: /Боря-шахматист/ }).first().click();
  const sheet = page.getByRole('dialog', { name: 'Сведения' });
  await expect(sheet.getByTestId('peer-info')).toContainText('Общие сообщества');
  await sheet.getByRole('button', { name: 'Назад' }).click();
  await expect(sheet).toHaveCount(0);
});
