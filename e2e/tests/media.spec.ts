import { type Locator, type Page } from '@playwright/test';
import { expect, test } from '../support/test';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { expectConnected, homeRows } from '../support/people';
import { DevService } from '../support/service';

let service: DevService;
let pages: Server;
let pagesOrigin = '';

// A page with an Open Graph card, on this machine; the service admits it for previews by its host and port.
test.beforeEach(async () => {
  pages = createServer((req, res) => {
    if (req.url === '/article') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(`<html><head><meta property="og:title" content="Открытие сезона">
<meta property="og:description" content="Всё о первом дне">
<meta property="og:site_name" content="Городские новости"></head><body></body></html>`);
      return;
    }
    res.writeHead(404).end();
  });
  await new Promise<void>((ok) => pages.listen(0, '127.0.0.1', ok));
  const port = (pages.address() as AddressInfo).port;
  pagesOrigin = `http://127.0.0.1:${port}`;
  service = new DevService(undefined, ['--preview-allow-host', `127.0.0.1:${port}`]);
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
  pages.closeAllConnections();
  await new Promise((ok) => pages.close(ok));
});

async function expectLoaded(img: Locator) {
  await expect(img).toBeVisible();
  await expect.poll(() => img.evaluate((i: HTMLImageElement) => (i.complete ? i.naturalWidth : 0))).toBeGreaterThan(0);
}

const openPicker = async (page: Page) => {
  await page.getByRole('button', { name: 'Эмодзи, GIF и стикеры' }).click();
  await expect(page.getByTestId('media-picker')).toBeVisible();
};

test('GIFs and stickers chosen in the picker reach the peer as images, and the list calls them "GIF" and "Стикер"', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  await anna.page.goto(`${service.origin}/#/messages/${boris.id}`);

  await openPicker(anna.page);
  await anna.page.getByRole('tab', { name: 'GIF' }).click();
  const gifs = anna.page.getByTestId('picker-gif-results').locator('.picker__gif-choose');
  await expect(gifs).toHaveCount(24);
  await expectLoaded(gifs.first().locator('img'));
  await gifs.first().click();
  await expect(anna.page.getByTestId('media-picker')).toHaveCount(0);
  await expect(anna.page.getByTestId('message').last()).toHaveAttribute('data-delivery', 'sent');

  await boris.page.goto(`${service.origin}/#/`);
  await expect(homeRows(boris.page).first().getByTestId('conversation-preview')).toHaveText('GIF');

  await openPicker(anna.page);
  await anna.page.getByRole('tab', { name: 'Стикеры' }).click();
  await anna.page.getByPlaceholder('Поиск стикеров…').fill('кот');
  const stickers = anna.page.getByTestId('picker-gif-results').locator('.picker__gif-choose');
  await expect(stickers).toHaveCount(1);
  await stickers.first().click();
  await expect(anna.page.getByTestId('message').last()).toHaveAttribute('data-delivery', 'sent');
  await expect(homeRows(boris.page).first().getByTestId('conversation-preview')).toHaveText('Стикер');

  await boris.page.goto(`${service.origin}/#/messages/${anna.id}`);
  const bubbles = boris.page.getByTestId('message');
  await expect(bubbles).toHaveCount(2);
  const gif = bubbles.nth(0).getByRole('img', { name: 'GIF' });
  const sticker = bubbles.nth(1).getByRole('img', { name: 'Стикер' });
  await expectLoaded(gif);
  await expectLoaded(sticker);
  await expect(sticker).toHaveAttribute('src', /\/gifs\/files\/s\d+\.gif#sticker$/);
  await expect(gif).toHaveAttribute('referrerpolicy', 'no-referrer');
  await expect(bubbles.nth(1)).toHaveClass(/bubble--sticker/);
});

test('an emoji chosen in the picker goes into the draft and into "Часто используемые"', async ({ people }) => {
  const vera = await people.newPerson(service.origin, 'vera', 'Вера');
  const gleb = await people.newPerson(service.origin, 'gleb', 'Глеб');
  await vera.page.goto(`${service.origin}/#/messages/${gleb.id}`);
  const field = vera.page.getByRole('textbox', { name: 'Сообщение' });
  await field.fill('Привет ');

  await openPicker(vera.page);
  const picker = vera.page.getByTestId('media-picker');
  await expect(picker.getByTestId('picker-frequent')).toHaveCount(0);
  const grin = picker.getByRole('button', { name: '😁', exact: true });
  await expectLoaded(grin.locator('img'));
  await expect(grin.locator('img')).toHaveCSS('-webkit-user-drag', 'none');
  await grin.click();
  await expect(field).toHaveValue('Привет 😁');
  const frequent = picker.getByTestId('picker-frequent');
  await expect(frequent.getByRole('heading')).toHaveText('Часто используемые');
  await expect(frequent.getByRole('button')).toHaveCount(1);
  await expect(frequent.getByRole('button', { name: '😁' })).toBeVisible();

  // Closed with Esc, opened again after a reload: the choice was kept for this user.
  await vera.page.keyboard.press('Escape');
  await expect(picker).toHaveCount(0);
  await vera.page.reload();
  // A send before the channel is back fails as offline, so the reloaded page must reconnect first.
  await expectConnected(vera.page);
  await openPicker(vera.page);
  await vera.page.getByTestId('picker-frequent').getByRole('button', { name: '😁' }).click();
  await expect(field).toHaveValue('😁');

  await field.press('Enter');
  const bubble = vera.page.getByTestId('message').last();
  await expect(bubble).toHaveAttribute('data-delivery', 'sent');
  await expect(bubble).toHaveText(/^😁/);
  await expect(bubble).toHaveClass(/bubble--emoji/);
  await expectLoaded(bubble.locator('img.emoji--large'));
});

test('emoji drawn as pictures come back as text when a message is copied', async ({ people }) => {
  const lada = await people.newPerson(service.origin, 'lada', 'Лада');
  const mark = await people.newPerson(service.origin, 'mark', 'Марк');
  await lada.page.goto(`${service.origin}/#/messages/${mark.id}`);
  const field = lada.page.getByRole('textbox', { name: 'Сообщение' });
  await field.fill('Всё готово 👍 едем 🚀');
  await field.press('Enter');
  const bubble = lada.page.getByTestId('message').last();
  await expect(bubble).toHaveAttribute('data-delivery', 'sent');
  const pictures = bubble.locator('img.emoji');
  await expect(pictures).toHaveCount(2);
  await expectLoaded(pictures.first());
  // The emoji's own text is not drawn beside its picture.
  await expect(bubble.locator('.emoji-copy').first()).toBeHidden();

  // Selected as a person would drag over it, which also takes the keyboard away from the composer.
  await bubble.locator('.msg-text').evaluate((text) => {
    (document.activeElement as HTMLElement | null)?.blur();
    const range = document.createRange();
    range.selectNodeContents(text);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(range);
  });
  await lada.page.keyboard.press('Control+C');
  await field.focus();
  await lada.page.keyboard.press('Control+V');
  await expect(field).toHaveValue('Всё готово 👍 едем 🚀');
});

test('a link gets its preview card, for the sender and the peer', async ({ people }) => {
  const dina = await people.newPerson(service.origin, 'dina', 'Дина');
  const egor = await people.newPerson(service.origin, 'egor', 'Егор');
  const link = `${pagesOrigin}/article`;
  await dina.page.goto(`${service.origin}/#/messages/${egor.id}`);
  const field = dina.page.getByRole('textbox', { name: 'Сообщение' });
  await field.fill(`Смотри: ${link}`);
  await field.press('Enter');

  for (const page of [dina.page, egor.page]) {
    if (page === egor.page) await page.goto(`${service.origin}/#/messages/${dina.id}`);
    const bubble = page.getByTestId('message').last();
    await expect(bubble.getByRole('link', { name: link })).toHaveAttribute('href', link);
    const card = bubble.getByTestId('link-card');
    await expect(card).toContainText('Городские новости');
    await expect(card.getByRole('link', { name: 'Открытие сезона' })).toHaveAttribute('href', link);
    await expect(card).toContainText('Всё о первом дне');
  }
});

test('a hostile text reaches the peer as plain text and runs nothing', async ({ people }) => {
  const zoya = await people.newPerson(service.origin, 'zoya', 'Зоя');
  const ivan = await people.newPerson(service.origin, 'ivan', 'Иван');
  const hostile = '<script>window.__ran=1</script> <img src=x onerror="window.__ran=2"> [x](javascript:window.__ran=3) &lt;b&gt; **<i>жирный</i>**';
  await zoya.page.goto(`${service.origin}/#/messages/${ivan.id}`);
  const field = zoya.page.getByRole('textbox', { name: 'Сообщение' });
  await field.fill(hostile);
  await field.press('Enter');

  await ivan.page.goto(`${service.origin}/#/messages/${zoya.id}`);
  const bubble = ivan.page.getByTestId('message').last();
  await expect(bubble.locator('.bubble__text')).toHaveText(hostile.replace('**<i>жирный</i>**', '<i>жирный</i>'));
  await expect(bubble.locator('strong')).toHaveText('<i>жирный</i>');
  await expect(bubble.locator('script, i, a, img:not(.emoji)')).toHaveCount(0);
  expect(await ivan.page.evaluate(() => (window as unknown as { __ran?: number }).__ran)).toBeUndefined();
});
