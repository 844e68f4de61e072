import { describe, expect, it } from 'vitest';
import { addNoncePlaceholders } from '../../build/quillonNonces';

describe('addNoncePlaceholders', () => {
  it('marks style elements and scripts from absolute http(s) addresses, once', () => {
    const html =
      '<style>a{}</style><STYLE media="x">b{}</STYLE><style nonce="1">c{}</style>' +
      '<script src="https://cdn.example/x.js"></script><script type="module" src="/assets/a.js"></script>' +
      '<script>inline()</script>';
    const out = addNoncePlaceholders(html);
    expect(out).toBe(
      '<style nonce="__QUILLON_STYLE_NONCE__">a{}</style><style nonce="__QUILLON_STYLE_NONCE__" media="x">b{}</STYLE>' +
        '<style nonce="1">c{}</style><script nonce="__QUILLON_SCRIPT_NONCE__" src="https://cdn.example/x.js"></script>' +
        '<script type="module" src="/assets/a.js"></script><script>inline()</script>',
    );
    expect(addNoncePlaceholders(out)).toBe(out);
  });
});
