// Two figures of the direct conversation in headless Chromium against a real development service, with a
// history of 10 000 end-to-end sealed messages that the peer really wrote and a device that holds its key:
//  1. opening the conversation (from the home screen, the shell already up) to the first paint of its newest
//     message;
//  2. with 2000 messages loaded (older pages fetched by scrolling up), the time from the arrival of a new
//     message's frame on the socket to the paint that shows it, and how many nodes of the list changed for it.
// Goals: 1. ≤ 300 ms; 2. ≤ 16 ms and a handful of nodes (no re-render of every row).
// Run after building the client and the service: node bench/client/conversation-time.mjs
// COMPARE_CLIENT=DIR (another build's dist folder, e.g. of the previous commit) measures that build too, run for
// run in turn with this one against the same service and data, so a busy machine weighs on both alike.
import { loadavg } from 'node:os';
import { startDevService } from '../devService.mjs';
import { figures, launchChromium, loadOlderUntil, readerPage, sealedConversation } from '../sealedConversation.mjs';

const HISTORY = Number(process.env.HISTORY ?? 10000);
const LOADED = Number(process.env.LOADED ?? 2000);
const RUNS = Number(process.env.RUNS ?? 5);
const COMPARE = process.env.COMPARE_CLIENT;

const service = await startDevService();
const { origin } = service;

try {
  const textOf = (i) => `Сообщение номер ${i}: немного текста, чтобы строка была похожа на настоящую`;
  const conversation = await sealedConversation(origin, HISTORY, textOf);
  const { peer } = conversation;

  console.log(`load average before measuring: ${loadavg().map((n) => n.toFixed(2)).join(' ')}`);
  const browser = await launchChromium();
  const builds = [{ label: 'this build', dir: null }, ...(COMPARE ? [{ label: COMPARE, dir: COMPARE }] : [])].map((b) => ({
    ...b,
    openTimes: [],
    newTimes: [],
    changed: [],
    missed: 0,
    polled: 0,
  }));
  // The home screen shows the newest message of the conversation: after a run's new messages, the last of them.
  let newest = `Сообщение номер ${HISTORY - 1}`;
  try {
    for (let run = 0; run < RUNS; run++) for (const build of builds) {
      const { openTimes, newTimes, changed } = build;
      const tag = builds.indexOf(build);
      // Stamps the arrival of every socket frame that carries a direct message.
      const stampFrames = () => {
        const Native = window.WebSocket;
        window.WebSocket = class extends Native {
          constructor(...args) {
            super(...args);
            this.addEventListener('message', (e) => {
              if (typeof e.data === 'string' && e.data.includes('"dm_message"')) window.__frameAt = performance.now();
            });
          }
        };
      };
      const { context, page } = await readerPage(browser, origin, conversation, newest, [stampFrames], build.dir);

      openTimes.push(
        await page.evaluate(
          ([peerId, last]) =>
            new Promise((resolve) => {
              const start = performance.now();
              location.hash = `#/messages/${peerId}`;
              const look = () => {
                const found = [...document.querySelectorAll('[data-testid="message"]')].some((b) => b.textContent.includes(last));
                if (found) requestAnimationFrame(() => resolve(performance.now() - start));
                else requestAnimationFrame(look);
              };
              look();
            }),
          [peer.user.id, `Сообщение номер ${HISTORY - 1}:`],
        ),
      );

      if (run === 0 || process.env.EVERY_RUN) {
        // Older pages, one after another, by scrolling to the top until enough are loaded.
        await loadOlderUntil(page, LOADED);
        for (let k = 0; k < 5; k++) {
          const waiting = page.evaluate(
            (text) =>
              new Promise((resolve) => {
                const list = document.querySelector('[data-testid="message-list"]');
                let nodes = 0;
                const observer = new MutationObserver((records) => {
                  for (const r of records) nodes += r.addedNodes.length + r.removedNodes.length + (r.type === 'characterData' || r.type === 'attributes' ? 1 : 0);
                  const row = [...list.querySelectorAll('[data-testid="message"]')].find((b) => b.textContent.includes(text));
                  if (row) {
                    observer.disconnect();
                    // No frame stamp: the message came by long polling, not over a WebSocket, and has no frame time.
                    requestAnimationFrame(() => resolve({ ms: performance.now() - window.__frameAt, nodes, polled: window.__frameAt === undefined }));
                  }
                });
                observer.observe(list, { childList: true, subtree: true, characterData: true, attributes: true });
                // A message that never shows is reported, not waited for forever.
                setTimeout(() => resolve({ ms: NaN, nodes }), 30000);
              }),
            `Новое сообщение ${run}-${tag}-${k}`,
          );
          await conversation.send(`Новое сообщение ${run}-${tag}-${k}`, `dm:new-${run}-${tag}-${k}`);
          newest = `Новое сообщение ${run}-${tag}-${k}`;
          const { ms, nodes, polled } = await waiting;
          if (polled) build.polled++;
          else if (Number.isNaN(ms)) build.missed++;
          else newTimes.push(ms);
          changed.push(nodes);
        }
      }
      await context.close();
    }
  } finally {
    await browser.close();
    conversation.close();
  }
  for (const { label, openTimes, newTimes, changed, missed, polled } of builds) {
    console.log(`${label}:`);
    console.log(`  open a conversation of ${HISTORY} messages to the first paint: ${figures(openTimes)} over ${RUNS} cold contexts`);
    if (newTimes.length > 0) console.log(`  one new message with ${LOADED}+ loaded, socket frame to paint: ${figures(newTimes)} over ${newTimes.length} messages (goal ≤ 16 ms)`);
    if (missed > 0) console.log(`  ${missed} new messages did not show within 30 s`);
    // A build answered through the driver's routing (COMPARE_CLIENT) has been seen to keep its channel on long
    // polling: run it as the service's own client (CLIENT_DIST) for this figure.
    if (polled > 0) console.log(`  ${polled} new messages showed but came by long polling, not a WebSocket frame: no frame time for them`);
    console.log(`  list nodes changed per new message: ${changed.join(', ')}`);
  }
  console.log(`load average after measuring: ${loadavg().map((n) => n.toFixed(2)).join(' ')} (the figures mean little on a busy machine)`);
} finally {
  await service.stop();
}
