// Sums the machine-readable reports that the suites leave in build/results/ into one closing line.
// Understands Vitest JSON (*.vitest.json), Playwright JSON (*.playwright.json) and JUnit XML (*.xml, from ctest).
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2];
const expected = (process.argv[3] ?? '').split(',').filter(Boolean);
let passed = 0;
let failed = 0;
const seen = new Set();
// Names of what failed, printed before the closing line: CI shows only the end of the log.
const failures = [];
const firstLine = (text) => String(text ?? '').replace(/\x1b\[[0-9;]*m/g, '').split('\n').find((l) => l.trim()) ?? '';

function playwrightFailures(suites, file) {
  for (const suite of suites ?? []) {
    for (const spec of suite.specs ?? []) {
      if (spec.ok) continue;
      const error = spec.tests?.flatMap((t) => t.results ?? []).find((r) => r.error)?.error;
      failures.push(`${spec.file ?? file}:${spec.line} ${spec.title} — ${firstLine(error?.message)}`);
    }
    playwrightFailures(suite.suites, suite.file ?? file);
  }
}

for (const name of readdirSync(dir).sort()) {
  const text = readFileSync(join(dir, name), 'utf8');
  let p = 0;
  let f = 0;
  if (name.endsWith('.vitest.json')) {
    const r = JSON.parse(text);
    p = r.numPassedTests;
    f = r.numFailedTests + (r.numRuntimeErrorTestSuites ?? 0) + (r.success === false && r.numFailedTests === 0 ? 1 : 0);
    for (const file of r.testResults ?? []) {
      for (const t of file.assertionResults ?? []) {
        if (t.status === 'failed') failures.push(`${file.name}: ${t.fullName} — ${firstLine(t.failureMessages?.[0])}`);
      }
      if (file.status === 'failed' && !(file.assertionResults ?? []).some((t) => t.status === 'failed')) {
        failures.push(`${file.name}: ${firstLine(file.message)}`);
      }
    }
  } else if (name.endsWith('.playwright.json')) {
    const r = JSON.parse(text);
    p = r.stats.expected + (r.stats.flaky ?? 0);
    f = r.stats.unexpected + (r.errors?.length ?? 0);
    playwrightFailures(r.suites, '');
    for (const e of r.errors ?? []) failures.push(`playwright: ${firstLine(e.message)}`);
  } else if (name.endsWith('.xml')) {
    for (const m of text.matchAll(/<testcase\b[^>]*?(\/>|>([\s\S]*?)<\/testcase>)/g)) {
      const body = m[2] ?? '';
      if (/<(failure|error)\b/.test(body)) {
        f++;
        failures.push(`${name}: ${/\bname="([^"]*)"/.exec(m[0])?.[1] ?? '?'}`);
      }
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
if (failures.length > 0) {
  console.log('Failed:');
  for (const line of failures.slice(0, 20)) console.log(`  ${line.slice(0, 300)}`);
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
