import { writeFileSync } from 'node:fs';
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
      const user =
        el.dataset.username || document.querySelector(`[data-testid="call-participant"][data-identity="${id}"]`)?.getAttribute('data-username') || id;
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

/**
 * What each remote person's playback sends to the speaker now, by username: the level of the audio received
 * from them (RMS over 50 ms windows) times the playing element's own volume (0 while the element is muted),
 * as the median of the last second. Chromium gives a page no tap after an element's volume for streamed
 * audio, so the element's playing state is applied to the measured stream here.
 */
export function playedLevels(page: Page): Promise<Record<string, number>> {
  return page.evaluate(() => {
    type Meter = { ctx: AudioContext; series: Map<HTMLMediaElement, number[]> };
    const w = window as unknown as { __played?: Meter };
    w.__played ??= { ctx: new AudioContext(), series: new Map() };
    const m = w.__played;
    const out: Record<string, number> = {};
    for (const el of document.querySelectorAll<HTMLAudioElement>('[data-testid="call-audio"] audio')) {
      if (!m.series.has(el) && el.srcObject) {
        const series: number[] = [];
        m.series.set(el, series);
        const analyser = m.ctx.createAnalyser();
        analyser.fftSize = 2048;
        m.ctx.createMediaStreamSource(el.srcObject as MediaStream).connect(analyser);
        const buf = new Float32Array(analyser.fftSize);
        const tick = setInterval(() => {
          if (!el.isConnected) return clearInterval(tick);
          analyser.getFloatTimeDomainData(buf);
          const rms = Math.sqrt(buf.reduce((a, b) => a + b * b, 0) / buf.length);
          series.push(el.muted ? 0 : rms * el.volume);
          if (series.length > 20) series.shift();
        }, 50);
      }
      const recent = [...(m.series.get(el) ?? [])].sort((a, b) => a - b);
      const id = el.dataset.participant ?? '';
      const user =
        el.dataset.username || document.querySelector(`[data-testid="call-participant"][data-identity="${id}"]`)?.getAttribute('data-username') || id;
      if (recent.length >= 10) out[user] = recent[Math.floor(recent.length / 2)]!;
    }
    return out;
  });
}

/** A mono 16-bit WAV for the fake microphone: a 440 Hz tone at the amplitude for `toneMs`, then `silenceMs` of silence. */
export function toneWav(file: string, toneMs: number, silenceMs: number, amplitude = 0.5): string {
  const rate = 48_000;
  const samples = (rate * (toneMs + silenceMs)) / 1000;
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < (rate * toneMs) / 1000; i++) data.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * amplitude * 32767), i * 2);
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  writeFileSync(file, Buffer.concat([head, data]));
  return file;
}
