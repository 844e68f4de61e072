import { type Page } from '@playwright/test';
import { expect, test } from '../support/test';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { storedDmAttachments } from '../support/database';
import { expectConnected, type Person } from '../support/people';
import { DevService } from '../support/service';

// Chromium's fake microphone (a tone) comes from the launch options in playwright.config.ts.
let service: DevService;

test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

const field = (page: Page) => page.getByRole('textbox', { name: 'Сообщение' });
const bubbles = (page: Page) => page.getByTestId('message');

/** Opens the conversation and waits until it is end-to-end encrypted and its history is in. */
async function openEncrypted(person: Person, peer: Person) {
  await person.page.goto(`${service.origin}/#/messages/${peer.id}`);
  await expectConnected(person.page);
  await expect(person.page.getByTestId('e2e-status')).toHaveAttribute('data-status', 'active');
  await expect(person.page.getByText('Загрузка переписки…')).toHaveCount(0);
}

test('a voice message answered from the fake microphone arrives encrypted and plays; deleting the conversation removes it on both sides', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  await openEncrypted(boris, anna);
  await field(boris.page).fill('Скажи голосом');
  await field(boris.page).press('Enter');
  await expect(bubbles(boris.page)).toHaveAttribute('data-delivery', 'sent');

  await openEncrypted(anna, boris);
  // Answering Boris's message: the voice message goes out as the answer.
  await bubbles(anna.page).filter({ hasText: 'Скажи голосом' }).locator('.bubble__text').dblclick();
  await expect(anna.page.getByTestId('reply-banner')).toContainText('Ответ для Борис');

  const record = anna.page.getByRole('button', { name: 'Записать голосовое' });
  await expect(record).toBeEnabled();
  await record.click();
  const bar = anna.page.getByTestId('voice-recording');
  await expect(bar).toBeVisible();
  await expect(field(anna.page)).toHaveCount(0);
  // At least two whole seconds of the tone, so that playback can be seen to move.
  await expect(bar.getByRole('status')).toHaveText(/^Запись… 0:0[2-9]$/);
  await bar.getByRole('button', { name: 'Отправить голосовое' }).click();
  await expect(bar).toHaveCount(0);
  await expect(field(anna.page)).toBeVisible();
  const sent = bubbles(anna.page).filter({ has: anna.page.getByTestId('voice-player') });
  await expect(sent).toHaveAttribute('data-delivery', /^(sent|read)$/);
  await expect(anna.page.getByTestId('reply-banner')).toHaveCount(0);
  await expect(anna.page.getByTestId('voice-sending')).toHaveCount(0);

  // The service keeps ciphertext under the voice message's name and bare container type.
  const [stored] = storedDmAttachments(service.data);
  expect([stored!.name, stored!.type]).toEqual(['Голосовое сообщение.webm', 'audio/webm']);
  const onDisk = readFileSync(join(service.data, stored!.url));
  // A WebM file starts with the EBML magic; the sealed one starts with the random vector.
  expect(onDisk.subarray(0, 4).toString('hex')).not.toBe('1a45dfa3');
  expect(onDisk.length).toBeGreaterThan(1000);

  // Boris has the conversation open: the voice bubble arrives, answers his message, decrypts and plays.
  const voice = bubbles(boris.page).filter({ has: boris.page.getByTestId('voice-player') });
  await expect(voice.getByTestId('reply-quote')).toContainText('Скажи голосом');
  const player = voice.getByTestId('voice-player');
  await expect(player.locator('audio')).toHaveAttribute('src', /^blob:/);
  await player.getByRole('button', { name: 'Воспроизвести' }).click();
  await expect(player.getByRole('button', { name: 'Пауза' })).toBeVisible();
  // Playback moves: a whole second is played (the played ranges stay even after the end resets the position).
  await player.locator('audio').evaluate(
    (a: HTMLAudioElement) =>
      new Promise<void>((done) => {
        const check = () => {
          if (a.played.length > 0 && a.played.end(a.played.length - 1) >= 1) done();
        };
        a.addEventListener('timeupdate', check);
        check();
      }),
  );

  // Boris keeps the conversation open and watches his list in a second window while Anna deletes it.
  const borisList = await boris.context.newPage();
  await borisList.goto(`${service.origin}/#/messages`);
  await expectConnected(borisList);
  const row = borisList.locator(`[data-testid="conversation-row"][data-peer="${anna.id}"]`);
  await expect(row).toBeVisible();

  await anna.page.getByRole('button', { name: 'Ещё' }).click();
  await anna.page.getByRole('menu', { name: 'Действия с пользователем' }).getByRole('menuitem', { name: 'Удалить переписку' }).click();
  const confirm = anna.page.getByRole('dialog', { name: 'Подтверждение' });
  await expect(confirm).toContainText('Удалить всю переписку с Борис? История исчезнет у обоих.');
  await confirm.getByRole('button', { name: 'Удалить' }).click();
  await expect(anna.page).toHaveURL(/#\/messages$/);
  await expect(anna.page.locator(`[data-testid="conversation-row"][data-peer="${boris.id}"]`)).toHaveCount(0);

  // Gone for Boris without a reload: from his list and from the conversation he has open.
  await expect(row).toHaveCount(0);
  await expect(bubbles(boris.page)).toHaveCount(0);
  await expect(boris.page.getByText(/^Начните переписку с .+ 👋$/)).toBeVisible();
  // And nothing comes back when either opens the conversation again.
  expect(storedDmAttachments(service.data)).toEqual([]);
  for (const [who, peer] of [
    [boris, anna],
    [anna, boris],
  ] as const) {
    await openEncrypted(who, peer);
    // Not friends and no history left: the peer goes by a placeholder name again.
    await expect(who.page.getByText(/^Начните переписку с .+ 👋$/)).toBeVisible();
    await expect(bubbles(who.page)).toHaveCount(0);
  }
});

/** Whether every microphone track the page was given has been let go. */
const micReleased = (page: Page) =>
  page.evaluate(() => {
    const streams = (window as unknown as { grantedStreams: MediaStream[] }).grantedStreams;
    return streams.length > 0 && streams.every((s) => s.getTracks().every((t) => t.readyState === 'ended'));
  });

test('a refused microphone and a failed upload are told in the attach line; discarding or leaving releases the microphone and sends nothing', async ({ people }) => {
  const anna = await people.newPerson(service.origin, 'anna', 'Анна');
  const boris = await people.newPerson(service.origin, 'boris', 'Борис');
  await openEncrypted(anna, boris);

  // The first request for the microphone is refused, as when the user says no; later ones go to the fake
  // device, and the streams it gives are kept for the test to look at.
  await anna.page.evaluate(() => {
    const real = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    const granted: MediaStream[] = [];
    (window as unknown as { grantedStreams: MediaStream[] }).grantedStreams = granted;
    let refused = false;
    navigator.mediaDevices.getUserMedia = async (c) => {
      if (!refused) {
        refused = true;
        throw new DOMException('Permission denied', 'NotAllowedError');
      }
      const stream = await real(c);
      granted.push(stream);
      return stream;
    };
  });
  const record = anna.page.getByRole('button', { name: 'Записать голосовое' });
  await record.click();
  await expect(anna.page.getByTestId('attach-error')).toHaveText('Нет доступа к микрофону');
  await expect(anna.page.getByTestId('voice-recording')).toHaveCount(0);

  // A new try clears the line; the trash button throws the recording away and lets the microphone go.
  await record.click();
  const bar = anna.page.getByTestId('voice-recording');
  await expect(anna.page.getByTestId('attach-error')).toHaveCount(0);
  await expect(bar.getByRole('status')).toHaveText(/^Запись… 0:0[1-9]$/);
  expect(await micReleased(anna.page)).toBe(false);
  await bar.getByRole('button', { name: 'Отменить запись' }).click();
  await expect(bar).toHaveCount(0);
  await expect.poll(() => micReleased(anna.page)).toBe(true);

  // Leaving the screen while recording lets the microphone go too, and sends nothing.
  await record.click();
  await expect(bar).toBeVisible();
  expect(await micReleased(anna.page)).toBe(false);
  await anna.page.getByRole('link', { name: 'Главная' }).click();
  await expect(bar).toHaveCount(0);
  await expect.poll(() => micReleased(anna.page)).toBe(true);

  // A voice message that cannot be uploaded is told, and nothing goes out.
  await openEncrypted(anna, boris);
  await anna.page.route('**/upload', (route) => route.abort('connectionrefused'));
  await record.click();
  await expect(bar.getByRole('status')).toHaveText(/^Запись… 0:0[1-9]$/);
  await bar.getByRole('button', { name: 'Отправить голосовое' }).click();
  await expect(anna.page.getByTestId('attach-error')).toHaveText('Не удалось отправить голосовое');
  await expect(record).toBeEnabled();
  await anna.page.unroute('**/upload');

  // Nothing went out: a text sent now is the only message the service has.
  await field(anna.page).fill('только текст');
  await field(anna.page).press('Enter');
  await expect(bubbles(anna.page)).toHaveAttribute('data-delivery', 'sent');
  await expect(bubbles(anna.page)).toHaveCount(1);
  expect(storedDmAttachments(service.data)).toEqual([]);
});
