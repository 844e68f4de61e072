// Sums the machine-readable reports that the suites leave in build/results/ into one closing line.
// Understands Vitest JSON (*.vitest.json), Playwright JSON (*.playwright.json) and JUnit XML (*.xml, from ctest).
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2];
const expected = (process.argv[3] ?? '').split(',').filter(Boolean);
let passed = 0;
let failed = 0;
const seen = new Set();

for (const name of readdirSync(dir).sort()) {
  const text = readFileSync(join(dir, name), 'utf8');
  let p = 0;
  let f = 0;
  if (name.endsWith('.vitest.json')) {
    const r = JSON.parse(text);
    p = r.numPassedTests;
    f = r.numFailedTests + (r.numRuntimeErrorTestSuites ?? 0) + (r.success === false && r.numFailedTests === 0 ? 1 : 0);
  } else if (name.endsWith('.playwright.json')) {
    const r = JSON.parse(text);
    p = r.stats.expected + (r.stats.flaky ?? 0);
    f = r.stats.unexpected + (r.errors?.length ?? 0);
  } else if (name.endsWith('.xml')) {
    for (const m of text.matchAll(/<testcase\b[^>]*?(\/>|>([\s\S]*?)<\/testcase>)/g)) {
      const body = m[2] ?? '';
      if (/<(failure|error)\b/.test(body)) f++;
      else if (/<skipped\b/.test(body)) continue;
      else p++;
    }
  } else if (name.endsWith('.failed')) {
    // A suite that could not even produce a report counts as one failure.
    f = 1;
  } else {
    continue;
  }
  seen.add(name.replace(/\..*$/, ''));
  console.log(`  ${name}: ${p} passed, ${f} failed`);
  passed += p;
  failed += f;
}
for (const suite of expected) {
  if (!seen.has(suite)) {
    console.log(`  ${suite}: no report`);
    failed += 1;
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
