// Time from navigation to the home screen for a user with 200 conversations and 20 communities, in headless
// Chromium against a real development service. The 200 peers register, publish keys and write end-to-end
// sealed messages for real, and the user's device holds its private key, so previews are opened as a user
// sees them. The service has no communities yet, so the bench answers /servers and their discussions with 20
// made-up communities. Two figures: the list and counts on screen, and the top preview opened.
// Run after building the client and the service: node bench/client/home-time.mjs
// COMPARE_CLIENT=DIR (another build's dist folder, e.g. of the previous commit) measures that build too, run for
// run in turn with this one against the same service and data, so a busy machine weighs on both alike.
import { join } from 'node:path';
import { loadavg } from 'node:os';
import { root, startDevService } from '../devService.mjs';
import { launchChromium } from '../sealedConversation.mjs';
import { COMMUNITIES, communitiesFigure, homeAccount, homeContext, messageText } from '../homeFixture.mjs';
import { navigateUntilShown, untilShown } from '../onScreen.mjs';

const PEERS = Number(process.env.PEERS ?? 200);
const RUNS = Number(process.env.RUNS ?? 5);
const COMPARE = process.env.COMPARE_CLIENT;

const service = await startDevService();
const { origin } = service;

try {
  const account = await homeAccount(origin, PEERS);

  const browser = await launchChromium();
  const mine = { times: [], previewTimes: [], inPage: [] };
  const other = { times: [], previewTimes: [], inPage: [] };
  // The reference, taken in the same run so a busy machine slows both alike: navigation to the sign-in screen.
  const signinTimes = [];
  const load = () => loadavg().map((n) => n.toFixed(2)).join(' ');
  console.log(`load average before: ${load()}`);
  const home = async (dir, into) => {
    const { context, page } = await homeContext(browser, account, dir);
    const start = performance.now();
    await navigateUntilShown(page, origin + '/', [{ within: '[data-testid="recent-conversations"]' }, { text: communitiesFigure }]);
    into.times.push(performance.now() - start);
    into.inPage.push(await page.evaluate(() => window.__homeShownAt));
    await untilShown(page, [{ within: '[data-testid="conversation-preview"]', text: messageText(PEERS - 1) }]);
    into.previewTimes.push(performance.now() - start);
    await context.close();
  };
  try {
    for (let run = 0; run < RUNS; run++) {
      const plain = await browser.newContext({ viewport: { width: 1440, height: 900 } });
      const signin = await plain.newPage();
      const t0 = performance.now();
      await navigateUntilShown(signin, origin + '/', [{ text: 'С возвращением!' }]);
      signinTimes.push(performance.now() - t0);
      await plain.close();

      // With a build to compare, the two take turns going first.
      if (COMPARE && run % 2 === 1) await home(COMPARE, other);
      await home(COMPARE ? join(root, 'client/dist') : undefined, mine);
      if (COMPARE && run % 2 === 0) await home(COMPARE, other);
    }
  } finally {
    await browser.close();
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const figures = (list) => {
    list.sort((a, b) => a - b);
    return `median ${median(list).toFixed(0)} ms, best ${list[0].toFixed(0)} ms, worst ${list[list.length - 1].toFixed(0)} ms`;
  };
  const report = (label, { times, previewTimes, inPage }) => {
    console.log(`navigation to home with ${PEERS} conversations and ${COMMUNITIES} communities${label}: ${figures(times)} over ${RUNS} cold contexts`);
    console.log(`  list and counts in the document, by the page's clock from navigation start: ${figures(inPage)}`);
    console.log(`  top preview opened: ${figures(previewTimes)}`);
    console.log(`  home / sign-in ${(median(times) / median(signinTimes)).toFixed(2)}`);
  };
  console.log(`reference, navigation to the sign-in screen: ${figures(signinTimes)}`);
  report(COMPARE ? ' (this build)' : '', mine);
  if (COMPARE) {
    report(` (${COMPARE})`, other);
    const ratio = (k) => (median(mine[k]) / median(other[k])).toFixed(2);
    console.log(`  this build / the other: home ${ratio('times')}, by the page's clock ${ratio('inPage')}, top preview ${ratio('previewTimes')}`);
  }
  console.log(`load average after: ${load()}`);
} finally {
  await service.stop();
}
