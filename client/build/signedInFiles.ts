import type { Rollup } from 'vite';

type OutputBundle = Rollup.OutputBundle;
type OutputChunk = Rollup.OutputChunk;

/**
 * The files a signed-in start needs beyond the entry: the chunks holding a module whose path ends with one of
 * `sources`, the chunks they import statically (the entry's own chunk excepted, it is loaded already) and their styles, as absolute paths.
 */
export function signedInFiles(bundle: OutputBundle, sources: readonly string[]): string[] {
  const chunks = new Map<string, OutputChunk>();
  for (const item of Object.values(bundle)) if (item.type === 'chunk') chunks.set(item.fileName, item);
  const files: string[] = [];
  const seen = new Set<string>();
  const visit = (chunk: OutputChunk) => {
    if (seen.has(chunk.fileName) || chunk.isEntry) return;
    seen.add(chunk.fileName);
    files.push(chunk.fileName);
    const meta = (chunk as OutputChunk & { viteMetadata?: { importedCss: Set<string> } }).viteMetadata;
    for (const css of meta?.importedCss ?? []) if (!files.includes(css)) files.push(css);
    for (const name of chunk.imports) {
      const next = chunks.get(name);
      if (next) visit(next);
    }
  };
  for (const source of sources) {
    // The chunk that holds the module: a chunk several dynamic imports share has no facade module of its own.
    const chunk = [...chunks.values()].find((c) => c.moduleIds.some((id) => id.endsWith(source)));
    if (!chunk) throw new Error(`head boot script: no chunk for ${source}`);
    visit(chunk);
  }
  return files.map((f) => `/${f}`);
}
