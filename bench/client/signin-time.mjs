// Time from navigation to the sign-in screen in headless Chromium against a real development service, beside the
// same browser's navigation to a static page of the same service (/about.html), taken in turn in the same run so a
// busy machine weighs on both alike. Goal: sign-in ≤ 1.3 × the static page.
// Run after building the client and the service: node bench/client/signin-time.mjs
import { loadavg } from 'node:os';
import { startDevService } from '../devService.mjs';
import { figures, launchChromium } from '../sealedConversation.mjs';

const runs = Number(process.env.RUNS ?? 10);
const load = () => loadavg().map((n) => n.toFixed(2)).join(' ');

const service = await startDevService();
const { origin } = service;

const browser = await launchChromium();
const signin = [];
const page = [];
/** One cold context: navigation until `text` is on screen. */
const navigate = async (path, text, into) => {
  const context = await browser.newContext();
  const tab = await context.newPage();
  const t0 = performance.now();
  await tab.goto(origin + path);
  await tab.getByText(text).first().waitFor();
  into.push(performance.now() - t0);
  await context.close();
};
console.log(`load average before: ${load()}`);
try {
  // One of each first, unmeasured: the service's and the browser's first requests are slower than the rest.
  await navigate('/about.html', 'Solmarek', []);
  await navigate('/', 'С возвращением!', []);
  for (let i = 0; i < runs; i++) {
    // The two take turns going first.
    if (i % 2) await navigate('/about.html', 'Solmarek', page);
    await navigate('/', 'С возвращением!', signin);
    if (i % 2 === 0) await navigate('/about.html', 'Solmarek', page);
  }
} finally {
  await browser.close();
  await service.stop();
}
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
console.log(`navigation to the sign-in screen: ${figures(signin)} over ${runs} cold contexts`);
console.log(`navigation to the static page /about.html: ${figures(page)} over ${runs} cold contexts`);
console.log(`  sign-in / static page ${(median(signin) / median(page)).toFixed(2)} (goal ≤ 1.3)`);
console.log(`load average after: ${load()}`);
