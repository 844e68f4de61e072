// The whole-history search of a direct conversation in headless Chromium against a real development service:
// 10 000 end-to-end sealed messages, only the newest page loaded, then a query that matches one old message.
// Measured from the query's last keystroke to the painted "Найдено: 1", over cold contexts. The scan waits 300 ms
// after typing but the pages are read from the first keystroke on, so the pause overlaps the reading; the figure
// less 300 ms is printed too, to compare with runs from before the reading started early. Goal: ≤ 1 s.
// Also counted: the history pages the device fetched, and any request to a search endpoint (there must be none).
// CPU time of the build's service and of the browser during each search (from /proc) is printed too: it varies far
// less with the machine's load than the times do.
// The floor: in the same context, a bare page walks the same history with fetch and JSON.parse alone, one page after
// another as the search must, with no client code and no decryption. The search's ratio to it is what the client
// adds; the floor itself is the service, the browser's network path and the driver watching it.
// Run after building the client and the service: node bench/client/history-search.mjs
// COMPARE_CLIENT=DIR (another build's dist folder, e.g. of the previous commit) measures that build too, run for
// run in turn with this one, so a busy machine weighs on both alike. It is served by a second service with the same
// history, as the service serves its own client: a build routed through the browser driver would pay for every
// request going through the driver. That service is COMPARE_SERVICE=DIR when given (another build of the service,
// placed inside the repository so it finds its modules, e.g. service/.dist-before), else this one's build.
import { loadavg } from 'node:os';
import { startDevService } from '../devService.mjs';
import { cpuOf, cpuOfChildren } from '../processCpu.mjs';
import { figures, launchChromium, readerPage, sealedConversation } from '../sealedConversation.mjs';

const HISTORY = Number(process.env.HISTORY ?? 10000);
const RUNS = Number(process.env.RUNS ?? 3);
const TYPING_PAUSE_MS = 300;
const COMPARE = process.env.COMPARE_CLIENT;
const COMPARE_SERVICE = process.env.COMPARE_SERVICE;

const service = await startDevService();
const other = COMPARE ? await startDevService(['--client', COMPARE], COMPARE_SERVICE) : null;
const { origin } = service;

try {
  const textOf = (i) => `Сообщение номер ${i}: немного текста, чтобы строка была похожа на настоящую`;
  const conversation = await sealedConversation(origin, HISTORY, textOf);
  const otherConversation = other ? await sealedConversation(other.origin, HISTORY, textOf) : null;
  console.log(`load average before measuring: ${loadavg().map((n) => n.toFixed(2)).join(' ')}`);
  const browser = await launchChromium();
  const builds = [{ label: 'this build' }, ...(other ? [{ label: COMPARE + (COMPARE_SERVICE ? ` on ${COMPARE_SERVICE}` : ''), at: other.origin, with: otherConversation }] : [])].map((b) => ({ ...b, times: [], floors: [], serviceCpu: [], browserCpu: [], pages: 0, searches: 0 }));
  try {
    for (let run = 0; run < RUNS; run++) for (const build of builds) {
      const { times } = build;
      const [at, talk] = [build.at ?? origin, build.with ?? conversation];
      const { context, page } = await readerPage(browser, at, talk, `Сообщение номер ${HISTORY - 1}`);
      page.on('request', (r) => {
        const path = new URL(r.url()).pathname;
        if (/\/dm\/[^/]+\/messages$/.test(path)) build.pages++;
        if (path.includes('search')) build.searches++;
      });
      await page.evaluate((peerId) => (location.hash = `#/messages/${peerId}`), talk.peer.user.id);
      await page.getByTestId('message').filter({ hasText: `Сообщение номер ${HISTORY - 1}:` }).waitFor({ timeout: 60000 });
      await page.getByRole('button', { name: 'Поиск по сообщениям' }).click();
      const field = page.getByLabel(/Поиск по переписке/);
      await field.waitFor();
      const servicePid = (build.at ? other : service).child.pid;
      const services = [service.child.pid, ...(other ? [other.child.pid] : [])];
      const cpuBefore = [cpuOf(servicePid), cpuOfChildren(services)];
      times.push(
        await page.evaluate(
          (query) =>
            new Promise((resolve) => {
              const input = document.activeElement;
              const start = performance.now();
              // The query goes in as one input event, like a paste.
              const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
              set.call(input, query);
              input.dispatchEvent(new Event('input', { bubbles: true }));
              // Watched without polling every frame, which would itself take frames from the page.
              // The frame after the one that drew it: by then the result is on screen.
              const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
              const watch = new MutationObserver(() => {
                if (!document.body.textContent.includes('Найдено: 1')) return;
                watch.disconnect();
                painted();
              });
              watch.observe(document.body, { childList: true, subtree: true, characterData: true });
            }),
          'номер 17:',
        ),
      );
      const cpuAfter = [cpuOf(servicePid), cpuOfChildren(services)];
      if (cpuBefore[0] !== null) build.serviceCpu.push(cpuAfter[0] - cpuBefore[0]);
      if (cpuBefore[1] !== null) build.browserCpu.push(cpuAfter[1] - cpuBefore[1]);
      build.floors.push(await bareWalk(context, at, talk));
      await context.close();
    }
  } finally {
    await browser.close();
    conversation.close();
    otherConversation?.close();
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  for (const { label, times, floors, serviceCpu, browserCpu, pages, searches } of builds) {
    console.log(`${label}:`);
    console.log(`  search ${HISTORY} sealed messages on the device, query to painted result: ${figures(times)} over ${RUNS} cold contexts (goal ≤ 1 s)`);
    console.log(`  floor, the same pages fetched and parsed one after another by a bare page: ${figures(floors)}; search ÷ floor, run by run: ${times.map((t, i) => (t / floors[i]).toFixed(2)).join(' ')} (median ${(median(times) / median(floors)).toFixed(2)})`);
    if (serviceCpu.length) console.log(`  CPU time per search: service ${serviceCpu.join(', ')} ms (median ${median(serviceCpu)}); browser, all its processes, ${browserCpu.join(', ')} ms (median ${median(browserCpu)})`);
    console.log(`  less the ${TYPING_PAUSE_MS} ms pause after typing: ${figures(times.map((t) => t - TYPING_PAUSE_MS))}`);
    console.log(`  history pages fetched per search: ${(pages / RUNS).toFixed(0)}; requests to a search endpoint: ${searches}`);
  }
  console.log(`load average after measuring: ${loadavg().map((n) => n.toFixed(2)).join(' ')} (the figures mean little on a busy machine)`);
} finally {
  await service.stop();
  await other?.stop();
}

/** Walks the whole history from the newest page with fetch and JSON.parse only, in a page of the same origin. */
async function bareWalk(context, origin, talk) {
  const page = await context.newPage();
  await page.goto(origin + '/favicon.svg');
  const ms = await page.evaluate(
    async ([peerId, token]) => {
      const start = performance.now();
      let cursor = '';
      do {
        const r = await fetch(`/dm/${peerId}/messages?limit=100${cursor ? `&before=${cursor}` : ''}`, { headers: { Authorization: `Bearer ${token}` }, cache: 'no-store' });
        const page = JSON.parse(await r.text());
        cursor = page.hasMore ? page.nextCursor : '';
      } while (cursor);
      return performance.now() - start;
    },
    [talk.peer.user.id, talk.me.token],
  );
  await page.close();
  return ms;
}
