// The whole-history search of a direct conversation in headless Chromium against a real development service:
// 10 000 end-to-end sealed messages, only the newest page loaded, then a query that matches one old message.
// Measured from the query's last keystroke to the painted "Найдено: 1", over cold contexts. The scan waits 300 ms
// after typing but the pages are read from the first keystroke on, so the pause overlaps the reading; the figure
// less 300 ms is printed too, to compare with runs from before the reading started early. Goal: ≤ 1 s.
// The main figures come from a Chromium driven over a bare DevTools connection that never enables the Network
// domain, as a user's browser runs (bench/bareChromium.mjs). The same search driven by Playwright, which has the
// browser report and keep every response for it, is printed beside them as "under Playwright".
// Also counted: the history pages the device fetched, and any request to a search endpoint (there must be none).
// CPU time of the build's service and of the browser during each search (from /proc) is printed too: it varies far
// less with the machine's load than the times do.
// The floor: in the same context, a bare page walks the same history with fetch and JSON.parse alone, one page after
// another as the search must, with no client code and no decryption. The search's ratio to it is what the client
// adds; the floor itself is the service and the browser's network path.
// Run after building the client and the service: node bench/client/history-search.mjs
// COMPARE_CLIENT=DIR (another build's dist folder, e.g. of the previous commit) measures that build too, run for
// run in turn with this one, so a busy machine weighs on both alike. It is served by a second service with the same
// history, as the service serves its own client: a build routed through the browser driver would pay for every
// request going through the driver. That service is COMPARE_SERVICE=DIR when given (another build of the service,
// placed inside the repository so it finds its modules, e.g. service/.dist-before), else this one's build.
// PLAYWRIGHT=0 leaves out the runs under Playwright. PROFILE=FILE writes the page's JavaScript profile of the first
// search of this build there (.cpuprofile; CLIENT_DIST can point at a build made with `vite build --minify false`).
import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { launchBareChromium } from '../bareChromium.mjs';
import { startDevService } from '../devService.mjs';
import { cpuOf, cpuOfChildren } from '../processCpu.mjs';
import { figures, launchChromium, plantDeviceKey, readerPage, sealedConversation } from '../sealedConversation.mjs';

const HISTORY = Number(process.env.HISTORY ?? 10000);
const RUNS = Number(process.env.RUNS ?? 3);
const TYPING_PAUSE_MS = 300;
const COMPARE = process.env.COMPARE_CLIENT;
const COMPARE_SERVICE = process.env.COMPARE_SERVICE;
const WITH_PLAYWRIGHT = process.env.PLAYWRIGHT !== '0';
const QUERY = 'номер 17:';
const PAGE_PATH = /\/dm\/[^/]+\/messages$/;
const PROFILE = process.env.PROFILE;
let profiled = false;

const service = await startDevService();
const other = COMPARE ? await startDevService(['--client', COMPARE], COMPARE_SERVICE) : null;
const { origin } = service;
const services = [service.child.pid, ...(other ? [other.child.pid] : [])];

try {
  const textOf = (i) => `Сообщение номер ${i}: немного текста, чтобы строка была похожа на настоящую`;
  const conversation = await sealedConversation(origin, HISTORY, textOf);
  const otherConversation = other ? await sealedConversation(other.origin, HISTORY, textOf) : null;
  console.log(`load average before measuring: ${loadavg().map((n) => n.toFixed(2)).join(' ')}`);
  const bare = await launchBareChromium();
  const driven = WITH_PLAYWRIGHT ? await launchChromium() : null;
  const ways = [{ label: '', search: bareSearch }, ...(driven ? [{ label: ' under Playwright', search: (...a) => drivenSearch(driven, ...a) }] : [])];
  const builds = [{ label: 'this build', at: origin, with: conversation, servicePid: service.child.pid }, ...(other ? [{ label: COMPARE + (COMPARE_SERVICE ? ` on ${COMPARE_SERVICE}` : ''), at: other.origin, with: otherConversation, servicePid: other.child.pid }] : [])].map((b) => ({
    ...b,
    results: ways.map(() => []),
  }));
  try {
    for (let run = 0; run < RUNS; run++) for (const build of builds) for (const [w, way] of ways.entries()) build.results[w].push(await way.search(bare, build));
  } finally {
    await bare.close().catch((e) => console.error(e));
    await driven?.close();
    conversation.close();
    otherConversation?.close();
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  for (const { label, results } of builds) {
    console.log(`${label}:`);
    for (const [w, way] of ways.entries()) {
      const list = results[w];
      const times = list.map((r) => r.ms);
      const floors = list.map((r) => r.floor);
      const serviceCpu = list.map((r) => r.serviceCpu).filter((n) => n !== null);
      const browserCpu = list.map((r) => r.browserCpu).filter((n) => n !== null);
      console.log(`  search ${HISTORY} sealed messages on the device${way.label}, query to painted result: ${figures(times)} over ${RUNS} cold contexts${way.label ? '' : ' (goal ≤ 1 s)'}`);
      console.log(`    floor${way.label}, the same pages fetched and parsed one after another by a bare page: ${figures(floors)}; search ÷ floor, run by run: ${times.map((t, i) => (t / floors[i]).toFixed(2)).join(' ')} (median ${(median(times) / median(floors)).toFixed(2)})`);
      if (serviceCpu.length) console.log(`    CPU time per search: service ${serviceCpu.join(', ')} ms (median ${median(serviceCpu)}); browser, all its processes, ${browserCpu.join(', ')} ms (median ${median(browserCpu)})`);
      console.log(`    less the ${TYPING_PAUSE_MS} ms pause after typing: ${figures(times.map((t) => t - TYPING_PAUSE_MS))}`);
      console.log(`    history pages fetched per search: ${(list.reduce((n, r) => n + r.pages, 0) / RUNS).toFixed(0)}; requests to a search endpoint: ${list.reduce((n, r) => n + r.searches, 0)}`);
    }
  }
  console.log(`load average after measuring: ${loadavg().map((n) => n.toFixed(2)).join(' ')} (the figures mean little on a busy machine)`);
} finally {
  await service.stop();
  await other?.stop();
}

/** Types the query as one input event, like a paste, into the focused field; resolves to the ms until "Найдено: 1" is painted. */
function timeQuery(query) {
  return new Promise((resolve) => {
    const input = document.activeElement;
    const start = performance.now();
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
  });
}

/** Walks the whole history from the newest page with fetch and JSON.parse only; resolves to the ms it took. */
async function walk([peerId, token]) {
  const start = performance.now();
  let cursor = '';
  do {
    const r = await fetch(`/dm/${peerId}/messages?limit=100${cursor ? `&before=${cursor}` : ''}`, { headers: { Authorization: `Bearer ${token}` }, cache: 'no-store' });
    const page = JSON.parse(await r.text());
    cursor = page.hasMore ? page.nextCursor : '';
  } while (cursor);
  return performance.now() - start;
}

/** The CPU of the build's service and of the browsers while `work` runs, beside its result. */
async function withCpu(servicePid, work) {
  const before = [cpuOf(servicePid), cpuOfChildren(services)];
  const ms = await work();
  const after = [cpuOf(servicePid), cpuOfChildren(services)];
  return { ms, serviceCpu: before[0] === null ? null : after[0] - before[0], browserCpu: before[1] === null ? null : after[1] - before[1] };
}

/** Resolves once an element matching `selector` whose text includes `text` is in the document. */
function waitFor([selector, text]) {
  const found = () => [...document.querySelectorAll(selector)].find((e) => e.textContent.includes(text));
  return new Promise((resolve, reject) => {
    if (found()) return resolve(true);
    const timer = setTimeout(() => (watch.disconnect(), reject(new Error(`not shown: ${selector} ${text}`))), 120000);
    const watch = new MutationObserver(() => {
      if (!found()) return;
      watch.disconnect();
      clearTimeout(timer);
      resolve(true);
    });
    watch.observe(document.documentElement, { childList: true, subtree: true, characterData: true });
  });
}

/** One search and one floor walk in a fresh context of the undriven browser. */
async function bareSearch(bare, { at, with: talk, servicePid }) {
  const page = await bare.newPage([`localStorage.setItem('token', ${JSON.stringify(talk.me.token)}); performance.setResourceTimingBufferSize(100000);`]);
  try {
    await plantDeviceKey(page, at, talk.me.user.id, talk.myJwk);
    await page.goto(at + '/');
    await page.evaluate(waitFor, ['[data-testid="recent-conversations"]', `Сообщение номер ${HISTORY - 1}`]);
    await page.evaluate((peerId) => (location.hash = `#/messages/${peerId}`), talk.peer.user.id);
    await page.evaluate(waitFor, ['[data-testid="message"]', `Сообщение номер ${HISTORY - 1}:`]);
    await page.evaluate(() => document.querySelector('button[aria-label="Поиск по сообщениям"]').click());
    await page.evaluate(
      () =>
        new Promise((resolve) => {
          // The field takes the focus after it is drawn, and a focus change is no mutation: both are watched.
          const ready = () => document.activeElement?.getAttribute('aria-label')?.startsWith('Поиск по переписке');
          const check = () => ready() && (document.removeEventListener('focusin', check), resolve(true));
          document.addEventListener('focusin', check);
          check();
        }),
    );
    const before = await page.evaluate(() => performance.getEntriesByType('resource').length);
    const profiling = PROFILE && at === origin && !profiled;
    if (profiling) {
      await page.send('Profiler.enable');
      await page.send('Profiler.start');
    }
    const search = await withCpu(servicePid, () => page.evaluate(timeQuery, QUERY));
    if (profiling) {
      profiled = true;
      writeFileSync(PROFILE, JSON.stringify((await page.send('Profiler.stop')).profile));
    }
    const paths = await page.evaluate((from) => performance.getEntriesByType('resource').slice(from).map((e) => new URL(e.name).pathname), before);
    await page.goto(at + '/favicon.svg');
    const floor = await page.evaluate(walk, [talk.peer.user.id, talk.me.token]);
    return { ...search, floor, pages: paths.filter((p) => PAGE_PATH.test(p)).length, searches: paths.filter((p) => p.includes('search')).length };
  } finally {
    await page.close();
  }
}

/** The same under Playwright, which watches every request of the page. */
async function drivenSearch(browser, _bare, { at, with: talk, servicePid }) {
  const { context, page } = await readerPage(browser, at, talk, `Сообщение номер ${HISTORY - 1}`);
  try {
    let pages = 0;
    let searches = 0;
    let counting = false;
    page.on('request', (r) => {
      const path = new URL(r.url()).pathname;
      if (!counting) return;
      if (PAGE_PATH.test(path)) pages++;
      if (path.includes('search')) searches++;
    });
    await page.evaluate((peerId) => (location.hash = `#/messages/${peerId}`), talk.peer.user.id);
    await page.getByTestId('message').filter({ hasText: `Сообщение номер ${HISTORY - 1}:` }).waitFor({ timeout: 60000 });
    await page.getByRole('button', { name: 'Поиск по сообщениям' }).click();
    await page.getByLabel(/Поиск по переписке/).waitFor();
    counting = true;
    const search = await withCpu(servicePid, () => page.evaluate(timeQuery, QUERY));
    const floorPage = await context.newPage();
    await floorPage.goto(at + '/favicon.svg');
    const floor = await floorPage.evaluate(walk, [talk.peer.user.id, talk.me.token]);
    return { ...search, floor, pages, searches };
  } finally {
    await context.close();
  }
}
