import { type Page } from '@playwright/test';
import { expect, test } from '../support/test';
import { replacePublicKey } from '../support/database';
import { expectConnected, type Person } from '../support/people';
import { DevService } from '../support/service';

let service: DevService;

test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

async function openWith(person: Person, peer: Person) {
  await person.page.goto(`${service.origin}/#/messages/${peer.id}`);
  await expectConnected(person.page);
  await expect(person.page.getByTestId('e2e-status')).toHaveAttribute('data-status', 'active');
}

async function safetyCodeOf(page: Page): Promise<string> {
  await page.getByRole('button', { name: 'Сведения' }).click();
  const code = page.getByTestId('safety-code');
  await expect(code).toHaveText(/^\d{5}( \d{5}){5}$/);
  return (await code.textContent()) ?? '';
}

test('both users see the same safety code; a key the service swaps later is announced and drops the confirmation', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  await openWith(anna, boris);
  await openWith(boris, anna);

  const annaCode = await safetyCodeOf(anna.page);
  expect(await safetyCodeOf(boris.page)).toBe(annaCode);

  await anna.page.getByRole('button', { name: 'Подтвердить' }).click();
  await expect(anna.page.getByTestId('key-verified')).toHaveText('✓ Ключ подтверждён на этом устройстве');
  // Remembered on the device: a fresh opening still shows it confirmed, and no notice.
  await anna.page.reload();
  await expectConnected(anna.page);
  await anna.page.getByRole('button', { name: 'Сведения' }).click();
  await expect(anna.page.getByTestId('key-verified')).toBeVisible();
  await expect(anna.page.getByTestId('key-change-notice')).toHaveCount(0);

  // The service now hands out another key for Boris.
  const pair = await globalThis.crypto.subtle.generateKey({ name: 'ECDH', namedCurve: 'P-256' }, true, ['deriveBits']);
  const swapped = Buffer.from(await globalThis.crypto.subtle.exportKey('spki', pair.publicKey)).toString('base64');
  replacePublicKey(service.data, boris.id, swapped);

  await anna.page.reload();
  await expectConnected(anna.page);
  const notice = anna.page.getByTestId('key-change-notice');
  await expect(notice).toContainText(/^Ключ шифрования .+ изменился. .*Сверьте код безопасности, прежде чем писать./);
  await notice.getByRole('button', { name: 'Сверить код' }).click();
  await expect(anna.page.getByTestId('safety-code')).not.toHaveText(annaCode);
  await expect(anna.page.getByTestId('key-verified')).toHaveCount(0);
  await expect(anna.page.getByRole('button', { name: 'Подтвердить' })).toBeVisible();

  // Acknowledged once, the new key is the one the device trusts from now on, still unconfirmed.
  await notice.getByRole('button', { name: 'Понятно' }).click();
  await expect(notice).toHaveCount(0);
  await anna.page.reload();
  await expectConnected(anna.page);
  await anna.page.getByRole('button', { name: 'Сведения' }).click();
  await expect(anna.page.getByRole('button', { name: 'Подтвердить' })).toBeVisible();
  await expect(anna.page.getByTestId('key-change-notice')).toHaveCount(0);
});
