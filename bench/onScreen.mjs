// When a screen is up, as the driver sees it. Playwright's locator waits check again at 0, 20, 50, 100 and 100 ms and
// then every 500 ms, so a screen that appears between two checks is reported up to half a second late, by an amount
// that depends on when it appeared rather than on the page. This checks in the page at every frame instead, from the
// moment the navigation commits, and answers in the frame that first shows what is asked for.

/**
 * Navigates `page` to `url` and resolves once every condition holds in the same frame. A condition is
 * `{ within?: css, text?: string }`: an element matching `within` (the body when absent) that is visible and, with
 * `text`, holds it (whitespace collapsed, as it reads on screen).
 */
export async function navigateUntilShown(page, url, conditions, { timeout = 60_000 } = {}) {
  await page.goto(url, { waitUntil: 'commit', timeout });
  await untilShown(page, conditions, { timeout });
}

/** Resolves once every condition (as above) holds in the same frame of the page as it is now. */
export async function untilShown(page, conditions, { timeout = 60_000 } = {}) {
  await page.waitForFunction(
    (all) => {
      const flat = (s) => s.replace(/\s+/g, ' ');
      const holds = ({ within, text }) =>
        [...document.querySelectorAll(within ?? 'body')].some((root) => {
          if (!text) return root.checkVisibility();
          if (!flat(root.textContent).includes(text)) return false;
          // The element that holds the text is the parent of one of its text nodes; it must be visible.
          const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
          for (let node = walk.nextNode(); node; node = walk.nextNode()) {
            const element = node.parentElement;
            if (element && flat(element.textContent).includes(text) && element.checkVisibility()) return true;
          }
          return false;
        });
      return document.body !== null && all.every(holds);
    },
    conditions.map((c) => ({ ...c, text: c.text?.replace(/\s+/g, ' ') })),
    { polling: 'raf', timeout },
  );
}
