import { expect, type Page } from '@playwright/test';
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { People, Person, Theme } from './people';

// A test run writes its pictures under build/; scripts/screenshots.sh points this at docs/screenshots.
const shots = resolve(process.env.SOLMAREK_SCREENSHOTS ?? resolve(dirname(fileURLToPath(import.meta.url)), '../../build/screenshots'));

export const THEMES: readonly Theme[] = ['light', 'dark'];

export async function capture(page: Page, name: string) {
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `${name}.png`), animations: 'disabled' });
}

/** A new user in a 1100×720 window with the theme chosen before the first paint, its name shown in the shell. */
export async function themedPerson(people: People, origin: string, theme: Theme, username: string, displayName: string): Promise<Person> {
  const person = await people.newPerson(origin, username, displayName, { theme, viewport: { width: 1100, height: 720 } });
  await expect(person.page.getByTestId('user-name')).toHaveText(displayName);
  return person;
}
