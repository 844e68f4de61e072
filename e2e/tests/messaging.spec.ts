import { expect, test } from '../support/test';
import { storedDirectMessages } from '../support/database';
import { expectConnected, homeRows, sendDirectMessage } from '../support/people';
import { DevService } from '../support/service';
import { expectSignInScreen, storedToken } from '../support/ui';

let service: DevService;

test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

test('a direct message reaches the peer decrypted, unread until opened, and the service keeps only envelopes', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  const text = 'Привет, Борис! Встречаемся в 19:00 🙂';

  await sendDirectMessage(anna, service.origin, boris.id, text);

  const top = homeRows(boris.page).first();
  await expect(top).toContainText('Анна');
  await expect(top.getByTestId('conversation-preview')).toHaveText(text);
  await expect(top.getByTestId('conversation-unread')).toHaveText('1');
  await expect(boris.page.getByTestId('bell-count')).toHaveText('1');

  const stored = storedDirectMessages(service.data);
  expect(stored).toHaveLength(1);
  expect(stored[0].startsWith('e2e:v1:')).toBe(true);
  expect(stored[0]).not.toContain('Борис');

  await top.click();
  await expect(boris.page.getByTestId('message').filter({ hasText: text })).toBeVisible();
  await expect(boris.page.getByTestId('e2e-status')).toHaveAttribute('data-status', 'active');
  await boris.page.goto(`${service.origin}/#/`);
  await expect(homeRows(boris.page).first().getByTestId('conversation-unread')).toHaveCount(0);
  await expect(boris.page.getByTestId('bell-count')).toHaveCount(0);
});

test('a second device of the same user holds the same key; a damaged envelope and a device without the key show their placeholders', async ({ people, realtime }) => {
  const vera = await people.newPerson(service.origin, 'vera', 'Вера');
  const gleb = await people.newPerson(service.origin, 'gleb', 'Глеб');
  const glebTablet = await people.secondDevice(service.origin, 'gleb');

  // A message sealed for Gleb opens on both of his devices only if both hold the same private key.
  await sendDirectMessage(vera, service.origin, gleb.id, 'Секрет для обоих устройств');
  for (const device of [gleb, glebTablet]) {
    await expect(homeRows(device.page).first().getByTestId('conversation-preview')).toHaveText('Секрет для обоих устройств');
  }

  // Vera's other client sends a damaged envelope.
  const socket = realtime(service.origin, vera.token);
  const answer = await socket.timeout(30_000).emitWithAck('dm_send', { clientId: 'dm:broken-1', recipientId: gleb.id, content: 'e2e:v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA' });
  socket.close();
  expect(answer.ok).toBe(true);
  await expect(homeRows(gleb.page).first().getByTestId('conversation-preview')).toHaveText('🔒 Не удалось расшифровать');

  // The tablet loses its key store: with only a token and no password it cannot open anything.
  await glebTablet.page.evaluate(
    () =>
      new Promise<void>((done) => {
        const r = indexedDB.deleteDatabase('solmarek-e2ee');
        r.onsuccess = r.onerror = r.onblocked = () => done();
      }),
  );
  await glebTablet.page.reload();
  await glebTablet.page.goto(`${service.origin}/#/messages/${vera.id}`);
  await expect(glebTablet.page.getByTestId('message').first()).toHaveText(/🔒 Зашифровано — войдите заново, чтобы прочитать/);
  await expect(glebTablet.page.getByTestId('e2e-status')).toHaveAttribute('data-status', 'unavailable');
});

test('a hung or stopped service is noticed within seconds, the channel comes back after a restart, and a revoked session ends at the next connection error', async ({ people }) => {
  const dina = await people.newPerson(service.origin, 'dina', 'Дина');
  const egor = await people.newPerson(service.origin, 'egor', 'Егор');

  // Nothing closes the connections of a frozen service: only the heartbeat tells the pages.
  service.freeze();
  for (const person of [dina, egor]) await expect(person.page.locator('.shell')).toHaveAttribute('data-connected', 'false');
  await service.stop();
  await service.start();
  await expectConnected(dina.page);
  await expectConnected(egor.page);

  await service.stop();
  await expect(egor.page.locator('.shell')).toHaveAttribute('data-connected', 'false');
  await service.start();
  await expectConnected(dina.page);
  await expectConnected(egor.page);
  await sendDirectMessage(dina, service.origin, egor.id, 'Сервер снова с нами');
  await expect(homeRows(egor.page).first().getByTestId('conversation-preview')).toHaveText('Сервер снова с нами');

  service.admin('revoke-tokens', 'egor');
  await expectSignInScreen(egor.page);
  expect(await egor.page.evaluate(() => localStorage.getItem('token'))).toBeNull();
});

test('a conversation open during a password change keeps receiving: the peer\'s next message shows, read, without a count', async ({ people }) => {
  const zoya = await people.newPerson(service.origin, 'zoya', 'Зоя');
  const ilya = await people.newPerson(service.origin, 'ilya', 'Илья');
  await sendDirectMessage(zoya, service.origin, ilya.id, 'До смены пароля');

  const page = ilya.page;
  await page.goto(`${service.origin}/#/messages/${zoya.id}`);
  await expect(page.getByTestId('message').filter({ hasText: 'До смены пароля' })).toBeVisible();
  const oldToken = await storedToken(page);

  await page.getByTestId('user-name').click();
  await page.getByRole('menuitem', { name: 'Настройки' }).click();
  const dialog = page.getByRole('dialog', { name: 'Настройки' });
  await dialog.getByRole('button', { name: 'Аккаунт', exact: true }).click();
  await dialog.getByLabel('Текущий пароль').fill('secret1');
  await dialog.getByLabel('Новый пароль (мин. 6 символов)').fill('fresh-secret');
  await dialog.getByRole('button', { name: 'Сохранить пароль' }).click();
  await expect(dialog.getByRole('status')).toHaveText('Пароль изменён ✓');
  await expect.poll(() => storedToken(page)).not.toBe(oldToken);
  await dialog.getByRole('button', { name: 'Закрыть' }).click();
  // The shell rebuilt its store and channel for the new token; the conversation stayed on screen.
  await expectConnected(page);

  await sendDirectMessage(zoya, service.origin, ilya.id, 'После смены пароля');
  await expect(page.getByTestId('message').filter({ hasText: 'После смены пароля' })).toBeVisible();
  await page.goto(`${service.origin}/#/`);
  await expect(homeRows(page).first().getByTestId('conversation-preview')).toHaveText('После смены пароля');
  await expect(homeRows(page).first().getByTestId('conversation-unread')).toHaveCount(0);
});

