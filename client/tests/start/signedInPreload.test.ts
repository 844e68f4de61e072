// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { memoryStore } from '../../core/platform/keyValueStore';
import { preloadSignedInCode, SIGNED_IN_CODE_ATTRIBUTE, signedInCodeOf } from '../../core/start/signedInPreload';
import { signedInFiles } from '../../build/signedInFiles';

const FILES = ['/assets/MainShell-a.js', '/assets/MainShell-b.css', '/assets/texts-c.js'];
const links = () => [...document.head.querySelectorAll('link')].map((l) => [l.rel, l.getAttribute('as'), l.getAttribute('href'), l.getAttribute('crossorigin')]);

afterEach(() => {
  document.head.innerHTML = '';
});

describe('the signed-in shell fetched ahead from <head>', () => {
  it('asks for the shell modules and styles when a session token is stored', () => {
    expect(preloadSignedInCode(document, memoryStore({ token: 't1' }), 'token', FILES)).toBe(3);
    expect(links()).toEqual([
      ['modulepreload', null, '/assets/MainShell-a.js', ''],
      ['preload', 'style', '/assets/MainShell-b.css', null],
      ['modulepreload', null, '/assets/texts-c.js', ''],
    ]);
  });

  it.each([
    ['no token', {}],
    ['an empty token', { token: '' }],
  ])('fetches nothing with %s: the sign-in screen needs none of it', (_name, stored: Record<string, string>) => {
    expect(preloadSignedInCode(document, memoryStore(stored), 'token', FILES)).toBe(0);
    expect(links()).toEqual([]);
  });

  it('reads the file list from the boot script, and none without one', () => {
    const script = document.createElement('script');
    script.setAttribute(SIGNED_IN_CODE_ATTRIBUTE, ' /a.js  /b.css ');
    expect(signedInCodeOf(script)).toEqual(['/a.js', '/b.css']);
    expect(signedInCodeOf(document.createElement('script'))).toEqual([]);
    expect(signedInCodeOf(null)).toEqual([]);
  });
});

describe('the list written at build time', () => {
  const chunk = (fileName: string, moduleIds: string[], imports: string[], css: string[] = [], isEntry = false) => ({
    type: 'chunk' as const,
    fileName,
    moduleIds,
    imports,
    isEntry,
    viteMetadata: { importedCss: new Set(css), importedAssets: new Set<string>() },
  });
  // The entry, a shell chunk that imports the entry and a shared chunk, which in turn imports another, and a key chunk.
  const bundle = {
    'assets/index.js': chunk('assets/index.js', ['/src/main.tsx'], [], ['assets/index.css'], true),
    'assets/MainShell.js': chunk('assets/MainShell.js', ['/src/app/shell/NewMessage.tsx', '/src/app/shell/MainShell.tsx'], ['assets/index.js', 'assets/texts.js'], ['assets/MainShell.css']),
    'assets/texts.js': chunk('assets/texts.js', ['/src/texts.ts'], ['assets/index.js', 'assets/words.js']),
    'assets/words.js': chunk('assets/words.js', ['/src/words.ts'], []),
    'assets/pageKeys.js': chunk('assets/pageKeys.js', ['/src/app/pageKeys.ts'], ['assets/texts.js']),
    'assets/Admin.js': chunk('assets/Admin.js', ['/src/admin/Admin.tsx'], ['assets/MainShell.js']),
  };

  it('holds the named chunks, what they import and their styles, without the entry, each once', () => {
    expect(signedInFiles(bundle as never, ['/app/shell/MainShell.tsx', '/app/pageKeys.ts'])).toEqual([
      '/assets/MainShell.js',
      '/assets/MainShell.css',
      '/assets/texts.js',
      '/assets/words.js',
      '/assets/pageKeys.js',
    ]);
  });

  it('fails the build when a named module is in no chunk', () => {
    expect(() => signedInFiles(bundle as never, ['/app/shell/Gone.tsx'])).toThrow(/Gone\.tsx/);
  });
});
