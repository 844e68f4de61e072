import { expect, type Page } from '@playwright/test';
import { expectConnected, type Person } from './people';

// Silence measures 0; the fake microphone's tone comes through the Opus round trip well above this.
export const ABOVE_SILENCE = 0.01;

/**
 * The loudest level each remote person's playback has reached since it started (or since `resetHeard`), by
 * username, measured in the page on the audio elements the client plays.
 */
export function heardLevels(page: Page): Promise<Record<string, number>> {
  return page.evaluate(() => {
    type Meter = { ctx: AudioContext; peaks: Map<HTMLMediaElement, number> };
    const w = window as unknown as { __heard?: Meter };
    w.__heard ??= { ctx: new AudioContext(), peaks: new Map() };
    const m = w.__heard;
    const out: Record<string, number> = {};
    for (const el of document.querySelectorAll<HTMLAudioElement>('[data-testid="call-audio"] audio')) {
      if (!m.peaks.has(el) && el.srcObject) {
        m.peaks.set(el, 0);
        const analyser = m.ctx.createAnalyser();
        analyser.fftSize = 512;
        m.ctx.createMediaStreamSource(el.srcObject as MediaStream).connect(analyser);
        const buf = new Float32Array(analyser.fftSize);
        const tick = setInterval(() => {
          if (!el.isConnected) return clearInterval(tick);
          analyser.getFloatTimeDomainData(buf);
          const rms = Math.sqrt(buf.reduce((a, b) => a + b * b, 0) / buf.length);
          m.peaks.set(el, Math.max(m.peaks.get(el) ?? 0, rms));
        }, 50);
      }
      const id = el.dataset.participant ?? '';
      const user = document.querySelector(`[data-testid="call-participant"][data-identity="${id}"]`)?.getAttribute('data-username') ?? id;
      out[user] = Math.max(out[user] ?? 0, m.peaks.get(el) ?? 0);
    }
    return out;
  });
}

/** Forgets the peaks measured so far, so a later reading shows only new sound. */
export function resetHeard(page: Page): Promise<void> {
  return page.evaluate(() => {
    const m = (window as unknown as { __heard?: { peaks: Map<unknown, number> } }).__heard;
    for (const k of m?.peaks.keys() ?? []) m!.peaks.set(k, 0);
  });
}

export async function expectHears(listener: Person, speaker: string) {
  await expect
    .poll(async () => (await heardLevels(listener.page))[speaker] ?? 0, { message: `${listener.username} hears ${speaker}` })
    .toBeGreaterThan(ABOVE_SILENCE);
}

/** Opens the direct conversation with the peer and presses "Позвонить". */
export async function callFrom(caller: Person, origin: string, callee: Person) {
  await caller.page.goto(`${origin}/#/messages/${callee.id}`);
  await expectConnected(caller.page);
  await caller.page.getByRole('button', { name: 'Позвонить', exact: true }).click();
}

export const incomingCard = (p: Person) => p.page.getByRole('dialog', { name: 'Входящий звонок' });
export const callBar = (p: Person) => p.page.getByTestId('call-bar');
export const callScreen = (p: Person) => p.page.getByTestId('call-screen');
/** The running call as shown now: the full screen, or the bar once it is collapsed. */
export const callView = (p: Person) => p.page.locator('[data-testid="call-screen"], [data-testid="call-bar"]');

/** Ends the call from whichever of the screen or the bar shows it. */
export async function hangUp(p: Person) {
  await callView(p).getByRole('button', { name: /^Завершить( звонок)?$/ }).click();
}

/** The client's blocking message with this text. */
export const alertWith = (p: Person, text: string) => p.page.getByRole('alert').filter({ hasText: text });
