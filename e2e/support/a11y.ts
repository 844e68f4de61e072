import AxeBuilder from '@axe-core/playwright';
import { expect, type Page } from '@playwright/test';

/** What the audit holds against a screen: the findings a person with a screen reader or keyboard would hit hard. */
const BLOCKING = new Set(['serious', 'critical']);

/** Runs axe-core over the page as it stands and fails with each serious or critical finding, named with its nodes. */
export async function expectAccessible(page: Page, screen: string): Promise<void> {
  const result = await new AxeBuilder({ page }).withTags(['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice']).analyze();
  const findings = result.violations
    .filter((v) => BLOCKING.has(v.impact ?? ''))
    .map((v) => `${v.id} (${v.impact}): ${v.help}\n${v.nodes.slice(0, 5).map((n) => `    ${n.target.join(' ')} — ${n.failureSummary?.split('\n').slice(1, 3).join(' ').trim()}`).join('\n')}`);
  // Soft: one run lists the findings of every screen, not only the first one met.
  expect.soft(findings, `accessibility findings on ${screen}`).toEqual([]);
}
