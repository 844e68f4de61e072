import { build, type Plugin } from 'vite';

/**
 * Vite plugin: bundles `entry` into one classic (IIFE) script, emits it as a fingerprinted asset and puts
 * a synchronous <script src> for it first in <head>, after the charset. A classic script from the page's own origin passes
 * both content policies (the host's and the web edition's "script-src 'self'"), unlike an inline one.
 */
export function appearanceBoot(entry: string): Plugin {
  let code = '';
  let fileName = '';
  return {
    name: 'appearance-boot',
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
          lib: { entry, formats: ['iife'], name: 'solmarekAppearance', fileName: () => 'appearance.js' },
        },
      });
      const outputs = (Array.isArray(result) ? result : [result]).flatMap((r) => ('output' in r ? r.output : []));
      const chunk = outputs.find((o) => o.type === 'chunk');
      if (!chunk || chunk.type !== 'chunk') throw new Error('appearance script: no output');
      code = chunk.code;
    },
    generateBundle() {
      fileName = this.getFileName(this.emitFile({ type: 'asset', name: 'appearance.js', source: code }));
    },
    transformIndexHtml: {
      order: 'post',
      // Right after the charset, ahead of the stylesheets: a classic script below a stylesheet waits for it to load,
      // and the parser, with the sign-in screen behind it, waits for the script.
      handler: (html) => {
        const tag = `<script src="/${fileName}"></script>`;
        const charset = /<meta charset[^>]*>/i;
        return charset.test(html) ? html.replace(charset, (meta) => `${meta}\n    ${tag}`) : [{ tag: 'script', attrs: { src: `/${fileName}` }, injectTo: 'head-prepend' }];
      },
    },
  };
}
