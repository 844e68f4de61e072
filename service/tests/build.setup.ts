import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// The command-line suites run the compiled program, so make sure it matches the sources.
export default function setup(): void {
  const serviceDir = join(dirname(fileURLToPath(import.meta.url)), '..');
  execFileSync(process.execPath, [join(serviceDir, 'node_modules/typescript/bin/tsc'), '-p', serviceDir], {
    stdio: 'inherit',
  });
  execFileSync(process.execPath, [join(serviceDir, 'dist/gifs/makeCatalogue.js'), join(serviceDir, 'dist/gif-catalogue')], {
    stdio: 'inherit',
  });
}
