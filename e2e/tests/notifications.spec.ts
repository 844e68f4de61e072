import type { BrowserContext, Page } from '@playwright/test';
import type { Socket } from 'socket.io-client';
import { expect, test } from '../support/test';
import { createAccount, openAsDevice, type Account } from '../support/accounts';
import { befriend, expectConnected } from '../support/people';
import { DevService } from '../support/service';

let service: DevService;

test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

declare global {
  interface Window {
    __asked: number;
    __sounds: number;
    __mutedPlays: number;
    __refused: string[];
    __setHidden: (hidden: boolean) => void;
  }
}

/**
 * Runs before the client in every page of the device: counts the audible plays the page asks for, those the
 * engine really started and those it refused (muted plays apart), and lets the test hide the window, as the
 * engine does when the desktop window is minimised.
 */
function instrumentPage() {
  window.__asked = 0;
  window.__sounds = 0;
  window.__mutedPlays = 0;
  window.__refused = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
    const audible = !this.muted && this.volume > 0;
    if (audible) window.__asked += 1;
    const started = play.call(this);
    // Counted once the engine has really started playing; a refused play is not a sound.
    void started.then(() => {
      if (audible) window.__sounds += 1;
      else window.__mutedPlays += 1;
    }, (e: unknown) => window.__refused.push(String(e)));
    return started;
  };
  let hidden = false;
  Object.defineProperty(Document.prototype, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
  Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => hidden });
  window.__setHidden = (next) => {
    hidden = next;
    document.dispatchEvent(new Event('visibilitychange'));
  };
}

async function instrumentedDevice(people: { device: () => Promise<BrowserContext> }, account: Account): Promise<Page> {
  const context = await people.device();
  await context.addInitScript(instrumentPage);
  const page = await context.newPage();
  await openAsDevice(page, service.origin, account);
  await expect(page.getByTestId('user-name')).toBeVisible();
  await expectConnected(page);
  return page;
}

/** Audible plays asked for so far: counted at the call, so a check right after an event sees its sound. */
const asked = (page: Page) => page.evaluate(() => window.__asked);
const heard = (page: Page) => page.evaluate(() => ({ sounds: window.__sounds, refused: window.__refused }));

async function sendDm(socket: Socket, recipientId: string, n: number) {
  // An envelope the receiver cannot open still counts and sounds as a message; its text is not the point here.
  const answer = await socket.timeout(30_000).emitWithAck('dm_send', { recipientId, content: `e2e:v1:${'A'.repeat(32)}${n}` });
  expect(answer.ok).toBe(true);
}

async function api<T = Record<string, unknown>>(method: string, path: string, token: string, body?: unknown): Promise<T> {
  const r = await fetch(service.origin + path, {
    method,
    headers: { Authorization: `Bearer ${token}`, ...(body === undefined ? {} : { 'Content-Type': 'application/json' }) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  expect(r.ok, `${method} ${path}`).toBe(true);
  return (await r.json()) as T;
}

test('a hidden window sounds once for two direct messages a second apart, and again after the gap', async ({ people, realtime }) => {
  const [bob, alice, carol] = [
    await createAccount(service.origin, 'bob', 'Боб'),
    await createAccount(service.origin, 'alice', 'Алиса'),
    await createAccount(service.origin, 'carol', 'Кэрол'),
  ];
  const page = await instrumentedDevice(people, bob);
  const [fromAlice, fromCarol] = [realtime(service.origin, alice.token), realtime(service.origin, carol.token)];

  // The first press in the page primes the message sound and the ringtone with silent plays; nothing is heard.
  await page.getByRole('heading').first().click();
  await expect.poll(() => page.evaluate(() => window.__mutedPlays)).toBe(2);
  expect(await asked(page)).toBe(0);

  // Alice's conversation is open and the window visible: her message is read in place, without a sound.
  await page.goto(`${service.origin}/#/messages/${alice.id}`);
  await expectConnected(page);
  const shown = page.getByTestId('message');
  await sendDm(fromAlice, bob.id, 0);
  await expect(shown).toHaveCount(1);
  expect(await asked(page)).toBe(0);

  // The page's clock stands still between the messages, so "a second apart" is exact on a busy machine.
  const start = Date.parse('2026-03-02T10:00:00Z');
  await page.clock.setFixedTime(start);
  await page.evaluate(() => window.__setHidden(true));

  // Hidden, the open conversation sounds too.
  await sendDm(fromAlice, bob.id, 1);
  await expect(shown).toHaveCount(2);
  await expect.poll(() => heard(page)).toEqual({ sounds: 1, refused: [] });

  // Carol, a second later: counted, not sounded.
  await page.clock.setFixedTime(start + 1000);
  const bell = page.getByTestId('bell-count');
  await sendDm(fromCarol, bob.id, 2);
  await expect(bell).toHaveText('1');
  expect(await asked(page)).toBe(1);

  // 1500 ms after the sound, the next message sounds again.
  await page.clock.setFixedTime(start + 1500);
  await sendDm(fromCarol, bob.id, 3);
  await expect(bell).toHaveText('2');
  await expect.poll(() => heard(page)).toEqual({ sounds: 2, refused: [] });
  expect(await asked(page)).toBe(2);
});

test('the badge and the panel agree on everything new; opening the panel marks announcements seen on the service', async ({ people, realtime }) => {
  const [bob, alice, carol] = [
    await createAccount(service.origin, 'bob', 'Боб'),
    await createAccount(service.origin, 'alice', 'Алиса'),
    await createAccount(service.origin, 'carol', 'Кэрол'),
  ];
  // What the events below need, set up through the service: a friendship, a group and a community with both.
  await befriend(service.origin, alice, bob);
  const { group } = await api<{ group: { id: string } }>('POST', '/group-dms', alice.token, { name: 'Походы', memberIds: [bob.id] });
  const { server } = await api<{ server: { id: string } }>('POST', '/servers', alice.token, { name: 'Клуб' });
  const { code } = await api<{ code: string }>('POST', `/servers/${server.id}/invites`, alice.token, {});
  await api('POST', `/invites/${code}/join`, bob.token, {});

  const page = await instrumentedDevice(people, bob);
  const bell = page.getByRole('button', { name: 'Уведомления' });
  await expect(bell.getByTestId('bell-count')).toHaveCount(0);
  const fromAlice = realtime(service.origin, alice.token);

  await api('POST', '/friends/requests', carol.token, { username: 'bob' });
  await sendDm(fromAlice, bob.id, 1);
  await sendDm(fromAlice, bob.id, 2);
  const sent = await fromAlice.timeout(30_000).emitWithAck('group_dm_send', { groupId: group.id, content: 'Кто идёт в субботу?' });
  expect(sent.ok).toBe(true);
  const topic = await api<{ id: string }>('POST', `/servers/${server.id}/discussions`, alice.token, { title: 'Маршрут', content: 'Предлагаю озеро' });
  service.admin('announce', '--title', 'Новые темы', '--body', 'Светлая тема и цвета оформления');

  // One request + two direct messages + one group message + one discussion post + one announcement.
  await expect(bell.getByTestId('bell-count')).toHaveText('6');

  await bell.click();
  const panel = page.getByTestId('notification-panel');
  const news = panel.getByRole('region', { name: 'Что нового' });
  await expect(news.getByRole('button')).toHaveCount(1);
  await expect(news).toContainText('Новые темы');
  const request = panel.getByTestId('notice-request');
  await expect(request).toHaveCount(1);
  await expect(request).toContainText('Кэрол');
  await expect(request).toContainText('хочет добавить вас в друзья');
  const direct = panel.getByTestId('notice-direct');
  await expect(direct).toHaveCount(1);
  await expect(direct).toContainText('Алиса');
  await expect(direct.locator('.badge')).toHaveText('2');
  const groupNotice = panel.getByTestId('notice-group');
  await expect(groupNotice).toContainText('Походы');
  await expect(groupNotice).toContainText('Кто идёт в субботу?');
  await expect(groupNotice.locator('.badge')).toHaveText('1');
  const discussion = panel.getByTestId('notice-discussion');
  await expect(discussion).toContainText('Маршрут');
  await expect(discussion).toContainText('Новые сообщения · Клуб');
  await expect(discussion.locator('.badge')).toHaveText('1');
  await expect(panel.locator('section')).toHaveText([/Что нового/, /Заявки в друзья/, /Непрочитанные сообщения/, /Групповые чаты/, /Обсуждения/]);

  // Opening the panel told the service the announcements were seen; the badge counts the rest.
  await expect(bell.getByTestId('bell-count')).toHaveText('5');
  const seen = await api<{ seenAt: string | null; announcements: { createdAt: string }[] }>('GET', '/announcements', bob.token);
  expect(seen.seenAt).not.toBeNull();
  expect(Date.parse(seen.seenAt!)).toBeGreaterThanOrEqual(Date.parse(seen.announcements[0].createdAt));

  // An entry leads to its place and leaves once read there.
  await discussion.click();
  await expect(page).toHaveURL(new RegExp(`/discussions/${topic.id}$`));
  await expect(page.getByTestId('thread')).toBeVisible();
  await expect(bell.getByTestId('bell-count')).toHaveText('4');
});
