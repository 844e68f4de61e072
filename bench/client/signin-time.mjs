// Time from navigation to the sign-in screen in headless Chromium against a real development service, beside the
// same browser's navigation to a static page of the same service (/about.html), taken in turn in the same run so a
// busy machine weighs on both alike. Goal: sign-in ≤ 1.3 × the static page.
// Run after building the client and the service: node bench/client/signin-time.mjs
// COMPARE_CLIENT=DIR (another build's dist folder) measures that build's sign-in too, in turn in the same run.
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { root, startDevService } from '../devService.mjs';
import { figures, launchChromium } from '../sealedConversation.mjs';
import { serveBuild } from '../serveBuild.mjs';
import { navigateUntilShown } from '../onScreen.mjs';

const runs = Number(process.env.RUNS ?? 10);
const COMPARE = process.env.COMPARE_CLIENT;
// Compared with another build, the builds' pages are answered through the context's routing, which costs more than
// the service's own answer: this build's pages and the static page are answered that way too, or the ratios would
// weigh the routing.
const thisBuild = COMPARE ? join(root, 'client/dist') : undefined;
const load = () => loadavg().map((n) => n.toFixed(2)).join(' ');

const service = await startDevService();
const { origin } = service;

const browser = await launchChromium();
const signin = [];
const page = [];
const other = [];
/** One cold context: navigation until `text` is on screen; with `dir`, that build's pages instead of the service's. */
const navigate = async (path, text, into, dir) => {
  const context = await browser.newContext();
  if (dir) await serveBuild(context, origin, dir, { pages: true });
  const tab = await context.newPage();
  const t0 = performance.now();
  await navigateUntilShown(tab, origin + path, [{ text }]);
  into.push(performance.now() - t0);
  await context.close();
};
console.log(`load average before: ${load()}`);
try {
  // One of each first, unmeasured: the service's and the browser's first requests are slower than the rest.
  await navigate('/about.html', 'Solmarek', [], thisBuild);
  await navigate('/', 'С возвращением!', [], thisBuild);
  for (let i = 0; i < runs; i++) {
    // The two take turns going first.
    if (i % 2) await navigate('/about.html', 'Solmarek', page, thisBuild);
    if (COMPARE && i % 2) await navigate('/', 'С возвращением!', other, COMPARE);
    await navigate('/', 'С возвращением!', signin, thisBuild);
    if (i % 2 === 0) await navigate('/about.html', 'Solmarek', page, thisBuild);
    if (COMPARE && i % 2 === 0) await navigate('/', 'С возвращением!', other, COMPARE);
  }
} finally {
  await browser.close();
  await service.stop();
}
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
console.log(`navigation to the sign-in screen: ${figures(signin)} over ${runs} cold contexts`);
console.log(`navigation to the static page /about.html${COMPARE ? ' (answered through the same routing)' : ''}: ${figures(page)} over ${runs} cold contexts`);
console.log(`  sign-in / static page ${(median(signin) / median(page)).toFixed(2)} (goal ≤ 1.3)`);
if (COMPARE) {
  console.log(`navigation to the sign-in screen of ${COMPARE}: ${figures(other)}`);
  console.log(`  its sign-in / static page ${(median(other) / median(page)).toFixed(2)}; this build / that one ${(median(signin) / median(other)).toFixed(2)}`);
}
console.log(`load average after: ${load()}`);
