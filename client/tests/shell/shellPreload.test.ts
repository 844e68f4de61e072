// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { memoryStore } from '../../core/platform/keyValueStore';
import { preloadShellWhenSignedIn, SHELL_ASSETS_META } from '../../core/session/shellPreload';
import { filesOf } from '../../build/shellAssets';

describe('the signed-in shell fetched from the head of the page', () => {
  const page = (listed: string | null) => {
    document.head.innerHTML = listed === null ? '' : `<meta name="${SHELL_ASSETS_META}" content="${listed}">`;
    return document;
  };
  const links = () => [...document.head.querySelectorAll('link')].map((l) => [l.rel, l.getAttribute('as'), l.getAttribute('href'), l.crossOrigin]);

  it.each([
    ['a stored session: the code as a module, the styles as a style', { token: 't' }, '/assets/Shell-1.js  /assets/Shell-2.css', [
      ['modulepreload', null, '/assets/Shell-1.js', ''],
      ['preload', 'style', '/assets/Shell-2.css', ''],
    ]],
    ['no session: the sign-in screen has the connection to itself', {}, '/assets/Shell-1.js', []],
    ['a page without the list (the development server)', { token: 't' }, null, []],
  ])('%s', (_case, stored, listed, expected) => {
    preloadShellWhenSignedIn(page(listed), memoryStore(stored));
    expect(links()).toEqual(expected);
  });
});

describe("the shell's files, from the build's output", () => {
  const chunk = (fileName: string, moduleIds: string[], imports: string[] = [], css: string[] = []) => ({
    type: 'chunk' as const,
    fileName,
    moduleIds,
    imports,
    viteMetadata: { importedCss: new Set(css) },
  });

  it('are the chunk holding the module, the chunks it imports (once, even in a circle) and all their styles', () => {
    const bundle = {
      'assets/index.js': chunk('assets/index.js', ['/src/main.tsx'], [], ['assets/index.css']),
      'assets/Shell.js': chunk('assets/Shell.js', ['/src/app/shell/Other.tsx', '/src/app/shell/MainShell.tsx'], ['assets/index.js', 'assets/shared.js'], ['assets/Shell.css']),
      'assets/shared.js': chunk('assets/shared.js', ['/src/shared.ts'], ['assets/Shell.js'], ['assets/shared.css']),
      'assets/Later.js': chunk('assets/Later.js', ['/src/Later.tsx'], ['assets/shared.js']),
      'assets/logo.svg': { type: 'asset' },
    };
    expect(filesOf(bundle, 'app/shell/MainShell.tsx')).toEqual([
      '/assets/Shell.js',
      '/assets/index.js',
      '/assets/shared.js',
      '/assets/Shell.css',
      '/assets/index.css',
      '/assets/shared.css',
    ]);
    // A name that only ends the same way is another module.
    expect(filesOf(bundle, 'shell/Other.tsx')).toEqual(filesOf(bundle, 'app/shell/Other.tsx'));
    expect(filesOf(bundle, 'MainShell2.tsx')).toEqual([]);
  });
});
