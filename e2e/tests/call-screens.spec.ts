import type { Page } from '@playwright/test';
import { expect, test } from '../support/test';
import { befriend, expectConnected, sendDirectMessage, type Person } from '../support/people';
import { DevService } from '../support/service';
import { ABOVE_SILENCE, callFrom, callScreen, callView, hangUp, heardLevels, incomingCard, resetHeard } from '../support/calls';
import { capture, THEMES } from '../support/screenshots';
import { serviceCall } from '../support/communities';
import config from '../playwright.config';

// Remote audio and the ringtone must play without waiting for a click in the measuring pages.
test.use({
  launchOptions: {
    ...config.use?.launchOptions,
    args: [...(config.use?.launchOptions?.args ?? []), '--autoplay-policy=no-user-gesture-required'],
  },
});
test.slow();

let service: DevService;
test.beforeEach(async () => {
  service = new DevService();
  await service.start();
});
test.afterEach(async () => {
  await service.dispose();
});

interface RingtoneReading {
  playing: boolean;
  time: number;
  volume: number;
  loop: boolean;
  /** The loudest level the ringtone element has put out since the meter was attached. */
  peak: number;
}

/** The ringtone element's state and its output level, taken from a capture of the element's own stream. */
function ringtone(page: Page): Promise<RingtoneReading | null> {
  return page.evaluate(() => {
    const el = document.querySelector<HTMLAudioElement & { captureStream(): MediaStream }>('audio[data-testid="ringtone"]');
    if (!el) return null;
    const w = window as unknown as { __ring?: { peak: number } };
    // The element counts as playing before its sound has loaded, and its capture has an audio track only from
    // then on: the meter is attached at the first reading that finds one.
    const stream = !w.__ring && !el.paused ? el.captureStream() : null;
    if (stream && stream.getAudioTracks().length > 0) {
      const meter = { peak: 0 };
      w.__ring = meter;
      const ctx = new AudioContext();
      const analyser = ctx.createAnalyser();
      analyser.fftSize = 1024;
      ctx.createMediaStreamSource(stream).connect(analyser);
      const buf = new Float32Array(analyser.fftSize);
      setInterval(() => {
        analyser.getFloatTimeDomainData(buf);
        meter.peak = Math.max(meter.peak, Math.sqrt(buf.reduce((a, b) => a + b * b, 0) / buf.length));
      }, 40);
    }
    return { playing: !el.paused, time: el.currentTime, volume: el.volume, loop: el.loop, peak: w.__ring?.peak ?? 0 };
  });
}

/** What each remote user's audio element actually plays: the received level, silenced by the element's mute and volume. */
function playedLevels(page: Page): Promise<Record<string, { received: number; volume: number; muted: boolean }>> {
  return heardLevels(page).then((received) =>
    page.evaluate((rec) => {
      const out: Record<string, { received: number; volume: number; muted: boolean }> = {};
      for (const el of document.querySelectorAll<HTMLAudioElement>('[data-testid="call-audio"] audio')) {
        const id = el.dataset.participant ?? '';
        const user = document.querySelector(`[data-testid="call-participant"][data-identity="${id}"]`)?.getAttribute('data-username') ?? id;
        out[user] = { received: rec[user] ?? 0, volume: el.volume, muted: el.muted };
      }
      return out;
    }, received),
  );
}
const played = (l: { received: number; volume: number; muted: boolean } | undefined) => (l && !l.muted ? l.received * l.volume : 0);

async function pair(people: { newPerson(o: string, u: string, d?: string): Promise<Person> }, a: [string, string], b: [string, string]) {
  const pa = await people.newPerson(service.origin, ...a);
  const pb = await people.newPerson(service.origin, ...b);
  await befriend(service.origin, pa, pb);
  await expectConnected(pb.page);
  return [pa, pb] as const;
}

test('a call seen on screen: the ringtone sounds until answered, both get two tiles, a camera reaches the other side, and 0 % silences one user for the listener only', async ({ people }) => {
  const [anna, boris] = await pair(people, ['anna', 'Анна'], ['boris', 'Борис']);
  await callFrom(anna, service.origin, boris);
  await expect(callScreen(anna)).toContainText('Звоним…');

  await expect(incomingCard(boris)).toContainText('Анна');
  // The ringtone plays, looping at 0.6, and its output is not silence.
  await expect.poll(async () => (await ringtone(boris.page))?.playing, { message: 'the ringtone plays' }).toBe(true);
  const ringing = (await ringtone(boris.page))!;
  expect([ringing.loop, ringing.volume]).toEqual([true, 0.6]);
  await expect.poll(async () => (await ringtone(boris.page))!.peak, { message: 'the ringtone is heard' }).toBeGreaterThan(ABOVE_SILENCE);

  await incomingCard(boris).getByRole('button', { name: 'Принять' }).click();
  await expect(incomingCard(boris)).toHaveCount(0);
  // Answering stops the ringtone and rewinds it.
  const after = (await ringtone(boris.page))!;
  expect([after.playing, after.time]).toEqual([false, 0]);
  for (const p of [anna, boris]) {
    await expect(callScreen(p)).toHaveAttribute('data-status', 'active');
    await expect(callScreen(p).getByTestId('call-participant')).toHaveCount(2);
    await expect(callScreen(p)).toContainText('Созвон идёт');
    await expect(callScreen(p)).toContainText('Личный звонок');
  }

  // Anna's camera: Boris's tile of Anna shows it playing; Anna sees herself mirrored.
  await callScreen(anna).getByRole('button', { name: 'Включить камеру' }).click();
  await expect(callScreen(anna).getByRole('button', { name: 'Выключить камеру' })).toHaveAttribute('aria-pressed', 'true');
  const remoteVideo = callScreen(boris).locator('[data-testid="call-participant"][data-username="anna"] video');
  await expect
    .poll(() => remoteVideo.evaluate((v: HTMLVideoElement) => v.videoWidth > 0 && !v.paused && v.currentTime > 0), { message: 'Boris sees Anna’s camera' })
    .toBe(true);
  const box = await remoteVideo.boundingBox();
  expect(box && box.width > 0 && box.height > 0).toBe(true);
  await expect(callScreen(anna).locator('[data-testid="call-participant"][data-username="anna"] video')).toHaveClass(/mirrored/);

  // Both hear each other first.
  await expect.poll(async () => played((await playedLevels(boris.page)).anna)).toBeGreaterThan(ABOVE_SILENCE);
  await expect.poll(async () => played((await playedLevels(anna.page)).boris)).toBeGreaterThan(ABOVE_SILENCE);

  // Boris turns Anna down to 0 % from her tile's menu.
  await callScreen(boris).locator('[data-testid="call-participant"][data-username="anna"]').click({ button: 'right' });
  const menu = boris.page.getByTestId('user-audio-menu');
  await expect(menu).toContainText('Анна');
  await menu.getByRole('slider').focus();
  await boris.page.keyboard.press('Home');
  await expect(menu).toContainText('0%');
  await resetHeard(boris.page);
  await resetHeard(anna.page);
  // Anna's sound still arrives at Boris, but he plays none of it; Anna goes on hearing Boris.
  await expect.poll(async () => (await playedLevels(boris.page)).anna?.received ?? 0).toBeGreaterThan(ABOVE_SILENCE);
  expect(played((await playedLevels(boris.page)).anna)).toBe(0);
  await expect.poll(async () => played((await playedLevels(anna.page)).boris)).toBeGreaterThan(ABOVE_SILENCE);

  // Muting for me marks the tile; Escape closes the menu.
  await menu.getByRole('button', { name: 'Заглушить для меня' }).click();
  await expect(callScreen(boris).locator('[data-testid="call-participant"][data-username="anna"]').getByLabel('Заглушён для вас')).toBeVisible();
  await boris.page.keyboard.press('Escape');
  await expect(menu).toHaveCount(0);

  // Collapsing to the bar and hanging up from it ends the call for both.
  await callScreen(boris).getByRole('button', { name: 'Чат', exact: true }).first().click();
  await expect(boris.page.getByTestId('call-bar')).toBeVisible();
  await hangUp(boris);
  for (const p of [anna, boris]) await expect(callView(p)).toHaveCount(0);
});

test('screenshots of the call screens and the incoming call', async ({ people }) => {
  const [caller, callee] = await pair(people, ['mark', 'Марк Орлов'], ['lena', 'Елена Смирнова']);
  await sendDirectMessage(callee, service.origin, caller.id, 'Созвонимся после обеда?');
  await callee.page.goto(`${service.origin}/#/messages`);
  const page = callee.page;
  // Each picture in both themes: the theme is switched the way the client applies it at start.
  const shots = async (name: string, sizes: Array<[number, number]>, ready?: () => Promise<void>, on: Page = page) => {
    for (const [w, h] of sizes) {
      const page = on;
      await page.setViewportSize({ width: w, height: h });
      await ready?.();
      for (const theme of THEMES) {
        await page.evaluate((t) => {
          localStorage.setItem('themeMode', t);
          document.documentElement.setAttribute('data-theme', t);
        }, theme);
        await capture(page, `${name}-${w}x${h}-${theme}`);
      }
    }
  };
  const WIDE: [number, number] = [1440, 900];
  const MEDIUM: [number, number] = [1100, 720];
  const NARROW: [number, number] = [390, 800];

  await callFrom(caller, service.origin, callee);
  await expect(incomingCard(callee)).toBeVisible();
  await shots('call-incoming', [MEDIUM, NARROW]);
  await shots('call-outgoing', [MEDIUM]);
  await incomingCard(callee).getByRole('button', { name: 'Принять' }).click();
  await expect(callScreen(callee).getByTestId('call-participant')).toHaveCount(2);
  await callScreen(caller).getByRole('button', { name: 'Включить камеру' }).click();
  const video = callScreen(callee).locator('[data-testid="call-participant"][data-username="mark"] video');
  await expect.poll(() => video.evaluate((v: HTMLVideoElement) => v.videoWidth > 0)).toBe(true);

  await shots('call-screen', [WIDE, MEDIUM, NARROW]);
  await shots('call-drawer', [[860, 720]], async () => {
    await callScreen(callee).getByRole('button', { name: 'Параметры звонка' }).click();
    await expect(page.getByRole('dialog', { name: 'Параметры звонка' })).toBeVisible();
  });
  await page.setViewportSize({ width: 1100, height: 720 });
  await expect(page.getByRole('dialog', { name: 'Параметры звонка' })).toHaveCount(0);
  await shots('call-devices', [NARROW], async () => {
    await callScreen(callee).getByRole('button', { name: 'Настройки звонка' }).click();
    await expect(page.getByRole('dialog', { name: 'Устройства' })).toBeVisible();
  });
  await page.keyboard.press('Escape');
  await shots('call-audio-menu', [MEDIUM], async () => {
    await callScreen(callee).locator('[data-testid="call-participant"][data-username="mark"]').click({ button: 'right', position: { x: 40, y: 40 } });
    await expect(page.getByTestId('user-audio-menu')).toBeVisible();
  });
  await page.keyboard.press('Escape');
  await shots('call-add', [MEDIUM], async () => {
    await callScreen(callee).getByRole('button', { name: 'Добавить в звонок' }).click();
    await expect(page.getByRole('dialog', { name: 'Добавить в звонок' })).toBeVisible();
  });
  await page.keyboard.press('Escape');
  await callScreen(callee).getByRole('button', { name: 'Чат', exact: true }).first().click();
  await shots('call-bar', [MEDIUM, NARROW], async () => {
    await expect(page.getByTestId('call-bar')).toBeVisible();
  });
  await hangUp(callee);
  await expect(callView(caller)).toHaveCount(0);

  // A declined call leaves the caller a short notice.
  await caller.page.getByRole('button', { name: 'Позвонить', exact: true }).click();
  await incomingCard(callee).getByRole('button', { name: 'Отклонить' }).click();
  await expect(caller.page.getByTestId('call-note')).toHaveText('Звонок отклонён');
  await shots('call-note', [MEDIUM], undefined, caller.page);

  // A voice room's bar.
  const community = await serviceCall<{ server: { id: string } }>(service.origin, callee.token, 'POST', '/servers', { name: 'Студия' });
  await page.setViewportSize({ width: 1100, height: 720 });
  await page.goto(`${service.origin}/#/communities/${community.server.id}/voice`);
  // A community made through the API after the page started reaches its lists on a fresh start.
  await page.reload();
  await expectConnected(page);
  await page.getByTestId('voice-room').getByRole('button', { name: 'Войти' }).first().click({ timeout: 60_000 });
  await shots('voice-room-bar', [MEDIUM, NARROW], async () => {
    await expect(page.getByTestId('room-bar')).toBeVisible();
  });
  await page.getByTestId('room-bar').getByRole('button', { name: 'Отключиться от голоса' }).click();
  await expect(page.getByTestId('room-bar')).toHaveCount(0);
});
