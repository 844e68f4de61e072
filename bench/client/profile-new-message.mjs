// Developer's tool, not a figure: a CPU profile of the reader's page while new messages arrive in a direct
// conversation with many loaded, summed by function (self time). Build the client unminified for readable names:
//   cd client && npx vite build --minify false --outDir /tmp/dist-prof
//   PROFILE_CLIENT=/tmp/dist-prof node bench/client/profile-new-message.mjs
import { startDevService } from '../devService.mjs';
import { launchChromium, loadOlderUntil, readerPage, sealedConversation } from '../sealedConversation.mjs';

const HISTORY = Number(process.env.HISTORY ?? 2200);
const LOADED = Number(process.env.LOADED ?? 2000);
const MESSAGES = Number(process.env.MESSAGES ?? 10);

const service = await startDevService();
try {
  const conversation = await sealedConversation(service.origin, HISTORY, (i) => `Сообщение номер ${i}: немного текста`);
  const browser = await launchChromium();
  try {
    const { context, page } = await readerPage(browser, service.origin, conversation, `Сообщение номер ${HISTORY - 1}`, [], process.env.PROFILE_CLIENT ?? null);
    await page.evaluate((peerId) => (location.hash = `#/messages/${peerId}`), conversation.peer.user.id);
    await page.getByTestId('message').first().waitFor();
    await loadOlderUntil(page, LOADED);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    await cdp.send('Profiler.start');
    for (let k = 0; k < MESSAGES; k++) {
      const text = `Профиль ${k}`;
      // Watched by the page itself: the harness's polling would fill the profile.
      const shown = page.evaluate(
        (t) =>
          new Promise((resolve) => {
            const list = document.querySelector('[data-testid="message-list"]');
            const observer = new MutationObserver(() => {
              if (!list.lastElementChild?.textContent.includes(t)) return;
              observer.disconnect();
              resolve();
            });
            observer.observe(list, { childList: true, subtree: true, characterData: true });
          }),
        text,
      );
      await conversation.send(text, `dm:prof-${k}`);
      await shown;
      await page.waitForTimeout(100);
    }
    const { profile } = await cdp.send('Profiler.stop');
    const self = new Map();
    const dt = profile.timeDeltas;
    const byId = new Map(profile.nodes.map((n) => [n.id, n]));
    profile.samples.forEach((id, i) => {
      const n = byId.get(id);
      const f = n.callFrame;
      const key = `${f.functionName || '(anon)'} ${f.url.split('/').pop()}:${f.lineNumber}`;
      self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0) / 1000);
    });
    const top = [...self].filter(([k]) => !k.startsWith('(idle)') && !k.startsWith('(program)')).sort((a, b) => b[1] - a[1]).slice(0, 40);
    console.log(`self time over ${MESSAGES} new messages (ms):`);
    for (const [k, ms] of top) console.log(`${ms.toFixed(1).padStart(8)}  ${k}`);
    await context.close();
  } finally {
    await browser.close();
    conversation.close();
  }
} finally {
  await service.stop();
}
