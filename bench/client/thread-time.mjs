// Opening a discussion thread of 2000 posts (a quarter of them answers, some with reactions and mentions)
// in headless Chromium against a real development service: the time from the route change (the shell
// already up, the list of discussions on screen) to the first paint of the thread with its first posts, and
// to the paint with every post in the page.
// Goal: ≤ 300 ms.
// Run after building the client and the service: node bench/client/thread-time.mjs
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { root, startDevService } from '../devService.mjs';
import { printLoadBeforeAndAfter } from '../loadAverage.mjs';

const require = createRequire(join(root, 'e2e/package.json'));
const { chromium } = require('@playwright/test');
const POSTS = Number(process.env.POSTS ?? 2000);
const RUNS = Number(process.env.RUNS ?? 5);

printLoadBeforeAndAfter();
const service = await startDevService();
const { origin } = service;

async function call(token, method, path, body) {
  const r = await fetch(origin + path, {
    method,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!r.ok) throw new Error(`${method} ${path}: ${r.status}`);
  return r.json();
}

try {
  const reg = await fetch(`${origin}/auth/register`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username: 'benchthread', password: 'secret1', displayName: 'Читатель' }),
  });
  const me = await reg.json();
  const { server } = await call(me.token, 'POST', '/servers', { name: 'Большая тема' });
  const { id } = await call(me.token, 'POST', `/servers/${server.id}/discussions`, { title: 'Длинная ветка', content: 'Начало', tags: ['bench'] });
  const t0 = performance.now();
  let lastTop = null;
  for (let i = 1; i < POSTS; i++) {
    const answer = i % 4 === 0 && lastTop;
    const content = i % 10 === 0 ? `Сообщение ${i} для <@${me.user.id}> с **выделением**` : `Сообщение номер ${i}`;
    const { post } = await call(me.token, 'POST', `/discussions/${id}/posts`, answer ? { content, parentId: lastTop } : { content });
    if (!answer) lastTop = post.id;
    if (i % 7 === 0) await call(me.token, 'POST', `/posts/${post.id}/reactions`, { emoji: '👍' });
  }
  console.log(`set-up: ${POSTS} posts written in ${((performance.now() - t0) / 1000).toFixed(1)} s`);

  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'] });
  const times = [];
  const fetchTimes = [];
  const allTimes = [];
  try {
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    await context.addInitScript((token) => localStorage.setItem('token', token), me.token);
    const page = await context.newPage();
    const list = `/communities/${server.id}/discussions`;
    await page.goto(`${origin}/#${list}`);
    await page.getByTestId('discussion-card').waitFor();
    for (let run = 0; run < RUNS; run++) {
      const ms = await page.evaluate(
        ([route, total]) =>
          new Promise((resolve) => {
            const start = performance.now();
            const count = () => document.querySelectorAll('[data-testid="thread-post"], [data-testid="thread-answer"]').length;
            // Two frames after the DOM holds what is measured: the paint that shows it.
            const afterPaint = (done) => requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - start)));
            let first = null;
            const observer = new MutationObserver(() => {
              const n = count();
              if (first === null && n > 0) {
                first = 0;
                afterPaint((t) => (first = t));
              }
              if (n >= total) {
                observer.disconnect();
                afterPaint((all) => {
                  const fetched = performance.getEntriesByType('resource').filter((e) => e.name.includes('/discussions/') && e.startTime >= start);
                  resolve([first, all, fetched.length ? fetched[fetched.length - 1].responseEnd - start : NaN]);
                });
              }
            });
            observer.observe(document.body, { childList: true, subtree: true });
            location.hash = route;
          }),
        [`${list}/${id}`, POSTS],
      );
      times.push(ms[0]);
      allTimes.push(ms[1]);
      fetchTimes.push(ms[2]);
      await page.evaluate((route) => (location.hash = route), list);
      await page.getByTestId('discussion-card').waitFor();
    }
    await context.close();
  } finally {
    await browser.close();
  }
  const figures = (list) => {
    const s = [...list].sort((a, b) => a - b);
    return `median ${s[Math.floor(s.length / 2)].toFixed(0)} ms, best ${s[0].toFixed(0)} ms, worst ${s[s.length - 1].toFixed(0)} ms`;
  };
  console.log(`thread of ${POSTS} posts to its first paint: ${figures(times)} over ${RUNS} openings (goal ≤ 300 ms)`);
  console.log(`  the service's answer arrived after: ${figures(fetchTimes)}`);
  console.log(`  every post in the page and painted: ${figures(allTimes)}`);
} finally {
  await service.stop();
}
