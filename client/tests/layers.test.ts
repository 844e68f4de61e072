import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

// The client's floors, lowest first. A file may import its own floor and the floors below it; the feature
// folders share one floor and never import each other, so what two features use lives in widgets. Calls sit
// under the features: a conversation, a community and the settings each offer a piece of them.
const FLOORS: Record<string, number> = {
  ui: 0,
  core: 1,
  widgets: 2,
  calls: 3,
  conversations: 4,
  communities: 4,
  people: 4,
  admin: 4,
  app: 5,
};
const FEATURE = 4;

const clientRoot = normalize(join(dirname(fileURLToPath(import.meta.url)), '..'));
const SKIP = new Set(['node_modules', 'dist', 'tests', 'build', 'public']);
const SPECIFIER = /(?:from\s+|import\s*\(\s*|import\s+)['"](\.{1,2}\/[^'"]+)['"]/g;

/** The folder a path (relative to the client) belongs to; files at the top (main.tsx, the config) sit above all. */
const folderOf = (path: string) => (path.includes('/') ? path.split('/')[0]! : null);

/** Every import that goes up a floor, across features, or into a folder the picture does not know. */
export function layerBreaches(imports: ReadonlyArray<[from: string, to: string]>): string[] {
  const out: string[] = [];
  for (const [from, to] of imports) {
    const a = folderOf(from);
    const b = folderOf(to);
    if (a === null || a === b) continue;
    if (!(a in FLOORS) || (b !== null && !(b in FLOORS))) {
      out.push(`${from} → ${to}: a folder outside the picture`);
    } else if (b === null || FLOORS[b]! > FLOORS[a]!) {
      out.push(`${from} → ${to}: a lower floor imports a higher one`);
    } else if (FLOORS[a] === FEATURE && FLOORS[b] === FEATURE) {
      out.push(`${from} → ${to}: one feature reaches into another`);
    }
  }
  return out;
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return SKIP.has(name) && dir === clientRoot ? [] : name === 'node_modules' ? [] : sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) && !name.endsWith('.d.ts') ? [path] : [];
  });
}

/** Import cycles among modules (type-only imports leave nothing behind at run time and are not counted). */
export function importCycles(imports: ReadonlyArray<[from: string, to: string]>): string[][] {
  const edges = new Map<string, string[]>();
  for (const [from, to] of imports) edges.set(from, [...(edges.get(from) ?? []), to]);
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const cycles: string[][] = [];
  const visit = (v: string) => {
    index.set(v, index.size);
    low.set(v, index.get(v)!);
    stack.push(v);
    for (const w of edges.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (stack.includes(w)) low.set(v, Math.min(low.get(v)!, index.get(w)!));
    }
    if (low.get(v) === index.get(v)) {
      const part = stack.splice(stack.indexOf(v));
      if (part.length > 1) cycles.push(part.sort());
    }
  };
  for (const v of edges.keys()) if (!index.has(v)) visit(v);
  return cycles;
}

const RESOLVED = ['', '.ts', '.tsx', '/index.ts', '/index.tsx'];
const VALUE_IMPORT = /(?:^|\n)\s*import\s+(?!type\b)(?:[^'";]*?\sfrom\s+)?['"](\.{1,2}\/[^'"]+)['"]/g;

/** Module-to-module value imports, both ends as files relative to the client. */
function valueImports(): Array<[string, string]> {
  return sourceFiles(clientRoot).flatMap((file) =>
    [...readFileSync(file, 'utf8').matchAll(VALUE_IMPORT)].flatMap((m) => {
      const base = normalize(join(dirname(file), m[1]!));
      const found = RESOLVED.map((ext) => base + ext).find((p) => /\.tsx?$/.test(p) && existsSync(p) && statSync(p).isFile());
      return found ? [[relative(clientRoot, file), relative(clientRoot, found)] as [string, string]] : [];
    }),
  );
}

function clientImports(): Array<[string, string]> {
  return sourceFiles(clientRoot).flatMap((file) =>
    [...readFileSync(file, 'utf8').matchAll(SPECIFIER)].map(
      (m) => [relative(clientRoot, file), relative(clientRoot, normalize(join(dirname(file), m[1]!)))] as [string, string],
    ),
  );
}

describe('the client’s floors', () => {
  it.each([
    ['ui/Button.tsx', 'core/store/clientStore', 'a lower floor imports a higher one'],
    ['core/store/clientStore.ts', 'app/shell/MainShell', 'a lower floor imports a higher one'],
    ['widgets/text/MessageText.tsx', 'conversations/view/MessageRow', 'a lower floor imports a higher one'],
    ['communities/discussions/ThreadScreen.tsx', 'conversations/text/MessageText', 'one feature reaches into another'],
    ['people/friends/FriendsScreen.tsx', 'app/shell/context', 'a lower floor imports a higher one'],
    ['core/host.ts', 'main', 'a lower floor imports a higher one'],
    ['stray/thing.ts', 'ui/Avatar', 'a folder outside the picture'],
    ['calls/VoiceRoomList.tsx', 'communities/communityContext', 'a lower floor imports a higher one'],
  ])('%s → %s is refused: %s', (from, to, why) => {
    expect(layerBreaches([[from, to]])).toEqual([`${from} → ${to}: ${why}`]);
  });

  it.each([
    ['app/shell/MainShell.tsx', 'conversations/DirectConversation'],
    ['conversations/view/MessageRow.tsx', 'widgets/text/MessageText'],
    ['widgets/attachments/uploadQueue.ts', 'core/transport/upload'],
    ['core/appearance/appearance.ts', 'ui/useMediaQuery'],
    ['main.tsx', 'app/App'],
    ['conversations/DirectConversation.tsx', 'calls/CallButton'],
  ])('%s → %s is allowed', (from, to) => {
    expect(layerBreaches([[from, to]])).toEqual([]);
  });

  it('a circle of imports is found; the sources have none', () => {
    expect(importCycles([['app/a.tsx', 'app/b.tsx'], ['app/b.tsx', 'app/c.ts'], ['app/c.ts', 'app/a.tsx'], ['app/c.ts', 'ui/d.ts']])).toEqual([
      ['app/a.tsx', 'app/b.tsx', 'app/c.ts'],
    ]);
    const imports = valueImports();
    expect(imports.length).toBeGreaterThan(500);
    expect(importCycles(imports)).toEqual([]);
  });

  it('hold in the client’s sources', () => {
    const imports = clientImports();
    expect(imports.length).toBeGreaterThan(500);
    expect(layerBreaches(imports)).toEqual([]);
  });
});
