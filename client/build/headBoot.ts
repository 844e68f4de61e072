import { build, type Plugin } from 'vite';
import { SIGNED_IN_CODE_ATTRIBUTE } from '../core/start/signedInPreload';
import { signedInFiles } from './signedInFiles';

/**
 * Vite plugin: bundles `entry` into one classic (IIFE) script, emits it as a fingerprinted asset and puts a
 * synchronous <script src> for it first in <head>, listing on it the files of the chunks of `signedIn` (see
 * `signedInFiles`) for the script to fetch ahead when a session is stored. A classic script from the page's own
 * origin passes both content policies (the host's and the web edition's "script-src 'self'"), unlike an inline one.
 */
export function headBoot(entry: string, signedIn: readonly string[]): Plugin {
  let code = '';
  let fileName = '';
  return {
    name: 'head-boot',
    apply: 'build',
    enforce: 'pre',
    async buildStart() {
      const result = await build({
        configFile: false,
        logLevel: 'silent',
        build: {
          write: false,
          minify: true,
          target: 'es2020',
          lib: { entry, formats: ['iife'], name: 'solmarekHeadBoot', fileName: () => 'boot.js' },
        },
      });
      const outputs = (Array.isArray(result) ? result : [result]).flatMap((r) => ('output' in r ? r.output : []));
      const chunk = outputs.find((o) => o.type === 'chunk');
      if (!chunk || chunk.type !== 'chunk') throw new Error('head boot script: no output');
      code = chunk.code;
    },
    generateBundle() {
      fileName = this.getFileName(this.emitFile({ type: 'asset', name: 'boot.js', source: code }));
    },
    transformIndexHtml: {
      order: 'post',
      handler: (_html, ctx) => {
        const files = ctx.bundle ? signedInFiles(ctx.bundle, signedIn) : [];
        return [{ tag: 'script', attrs: { src: `/${fileName}`, [SIGNED_IN_CODE_ATTRIBUTE]: files.join(' ') }, injectTo: 'head' }];
      },
    },
  };
}
