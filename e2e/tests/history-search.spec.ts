import { type Request } from '@playwright/test';
import { expect, test } from '../support/test';
import { expectConnected } from '../support/people';
import { createAccount, openAsDevice } from '../support/accounts';
import { writeSealed } from '../support/sealedHistory';
import { DevService } from '../support/service';

let service: DevService;

test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

const TOTAL = 3000;
/** Two messages hold the word: one in the oldest page, one on the first screen. */
const OLD_HIT = 4;
const NEW_HIT = TOTAL - 3;
const textOf = (i: number) =>
  i === OLD_HIT ? 'Жирафы пьют воду раз в несколько дней' : i === NEW_HIT ? 'Видел жирафа в зоопарке' : `Сообщение номер ${i}`;

test('a history of 3000 sealed messages is searched on the device, page by page, and the service is never asked to search', async ({ people }) => {
  test.slow();
  const reader = await createAccount(service.origin, 'reader', 'Читатель');
  const writer = await createAccount(service.origin, 'writer', 'Писатель');
  await writeSealed(service.origin, writer, reader, Array.from({ length: TOTAL }, (_, i) => textOf(i)));

  const context = await people.device();
  const page = await context.newPage();
  const asked: Request[] = [];
  page.on('request', (r) => asked.push(r));
  await openAsDevice(page, service.origin, reader);
  await page.goto(`${service.origin}/#/messages/${writer.id}`);
  await expectConnected(page);
  await expect(page.getByTestId('message').filter({ hasText: `Сообщение номер ${TOTAL - 1}` })).toBeVisible();
  await expect(page.getByTestId('e2e-status')).toHaveAttribute('data-status', 'active');

  await page.getByRole('button', { name: 'Поиск по сообщениям' }).click();
  const field = page.getByRole('searchbox', { name: 'Поиск по переписке с Писатель' });
  await expect(field).toBeFocused();
  const results = page.getByTestId('search-results');

  // One character only shows the hint and starts no scan.
  await field.fill('ж');
  await expect(results).toHaveText('Введите хотя бы 2 символа для поиска по всей истории');

  await field.fill('  ЖИРАФ ');
  await expect(page.getByTestId('search-summary')).toHaveText('Найдено: 2 поиск выполнен локально', { timeout: 120_000 });
  const found = page.getByTestId('search-result');
  await expect(found).toHaveCount(2);
  // Newest first, with the sender and the matches marked in their original case.
  await expect(found.nth(0)).toContainText('Писатель · ');
  await expect(found.nth(0).locator('mark')).toHaveText('жираф');
  await expect(found.nth(1).locator('mark')).toHaveText('Жираф');
  // The loaded list marks matches too.
  await expect(page.getByTestId('message').filter({ hasText: 'Видел жирафа' }).locator('mark.search-match')).toHaveText('жираф');

  const history = asked.filter((r) => new URL(r.url()).pathname === `/dm/${writer.id}/messages`);
  const scanPages = history.filter((r) => new URL(r.url()).searchParams.get('limit') === '100');
  // The first screen came as one page; the remaining history in pages of 100.
  expect(scanPages.length).toBeGreaterThanOrEqual(Math.floor((TOTAL - 100) / 100));
  for (const r of asked) {
    const url = decodeURIComponent(r.url()).toLowerCase();
    expect(url).not.toContain('жираф');
    expect(new URL(r.url()).pathname).not.toMatch(/search/);
    expect((r.postData() ?? '').toLowerCase()).not.toContain('жираф');
  }

  // With the whole history loaded a new query matches without asking for a single older page.
  const before = asked.length;
  await field.fill('номер 2990');
  await expect(page.getByTestId('search-summary')).toHaveText('Найдено: 1 поиск выполнен локально');
  await field.fill('нет такого слова');
  await expect(results).toHaveText('Ничего не найдено');

  // Choosing the oldest match closes the search and brings the message into view.
  await field.fill('жираф');
  await found.nth(1).click();
  await expect(page.getByTestId('history-search')).toHaveCount(0);
  await expect(page.getByTestId('message').filter({ hasText: 'Жирафы пьют воду' })).toBeInViewport();
  // Only older pages count: on a busy machine the channel may drop and come back, and the newest page is then read
  // again to catch up, which is not the search's doing.
  const historyPath = `/dm/${writer.id}/messages`;
  const olderPages = asked.slice(before).filter((r) => {
    const url = new URL(r.url());
    return url.pathname === historyPath && (url.searchParams.has('before') || url.searchParams.get('limit') === '100');
  });
  expect(olderPages.map((r) => r.url())).toEqual([]);
});
