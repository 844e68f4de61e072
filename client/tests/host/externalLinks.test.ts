// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { externalAddress, installExternalLinks, type LinkScope } from '../../core/host/externalLinks';

const PAGE = 'solmarek://localhost/index.html#/messages';
const ORIGIN = 'solmarek://localhost';

describe('externalAddress', () => {
  it.each([
    ['https://example.com/a b', 'https://example.com/a%20b'],
    ['HTTP://Example.com', 'http://example.com/'],
    ['//cdn.example.com/x', null], // the page's own scheme is not http(s)
    ['/settings', null],
    ['#/messages/1', null],
    ['mailto:a@example.com', null],
    ['ftp://example.com/', null],
    ['javascript:alert(1)', null],
    ['http://[bad', null],
  ])('%s → %s', (raw, expected) => {
    expect(externalAddress(raw, PAGE, ORIGIN)).toBe(expected);
  });

  it('keeps the page origin inside when the page itself is on http', () => {
    expect(externalAddress('/x', 'http://127.0.0.1:8080/', 'http://127.0.0.1:8080')).toBeNull();
    expect(externalAddress('http://127.0.0.1:8081/', 'http://127.0.0.1:8080/', 'http://127.0.0.1:8080')).toBe(
      'http://127.0.0.1:8081/',
    );
  });
});

describe('installExternalLinks', () => {
  let remove: () => void = () => undefined;
  afterEach(() => {
    remove();
    document.body.innerHTML = '';
  });

  function setUp(result: 'ok' | 'fail' = 'ok') {
    const calls: Array<[string, Record<string, unknown>]> = [];
    const opened: unknown[][] = [];
    const scope: LinkScope = {
      document,
      location: { href: PAGE, origin: ORIGIN },
      open: (...args: unknown[]) => {
        opened.push(args);
        return 'window';
      },
    };
    remove = installExternalLinks(scope, async (command, args) => {
      calls.push([command, args]);
      if (result === 'fail') throw 'Не удалось открыть ссылку в браузере';
      return null;
    });
    return { calls, opened, scope };
  }

  function click(html: string, selector: string, init: MouseEventInit = {}) {
    document.body.innerHTML = html;
    const event = new MouseEvent('click', { bubbles: true, cancelable: true, ...init });
    document.querySelector(selector)!.dispatchEvent(event);
    return event;
  }

  it('sends a click on a link to another origin to the system browser', () => {
    const { calls } = setUp();
    const event = click('<a href="https://example.com/doc"><span id="inner">x</span></a>', '#inner');
    expect(event.defaultPrevented).toBe(true);
    expect(calls).toEqual([['open_external', { url: 'https://example.com/doc' }]]);
  });

  it('leaves own-origin links, other schemes and links without href to the page', () => {
    const { calls } = setUp();
    for (const html of ['<a id="l" href="/about.html">a</a>', '<a id="l" href="mailto:a@b.c">a</a>', '<a id="l">a</a>']) {
      expect(click(html, '#l').defaultPrevented).toBe(false);
    }
    expect(calls).toEqual([]);
  });

  it('leaves alone a click that an earlier listener cancelled', () => {
    const { calls } = setUp();
    document.body.innerHTML = '<a id="l" href="https://example.com/">a</a>';
    const cancel = (e: Event) => e.preventDefault();
    window.addEventListener('click', cancel, true); // window's capture listener runs before document's
    document.getElementById('l')!.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    window.removeEventListener('click', cancel, true);
    expect(calls).toEqual([]);
  });

  it('does not treat a middle-button auxclick as a click', () => {
    const { calls } = setUp();
    document.body.innerHTML = '<a id="l" href="https://example.com/">a</a>';
    document.getElementById('l')!.dispatchEvent(new MouseEvent('auxclick', { bubbles: true, button: 1 }));
    expect(calls).toEqual([]);
  });

  it('ignores a failing opener without following the link', async () => {
    const { calls } = setUp('fail');
    const event = click('<a id="l" href="https://example.com/">a</a>', '#l');
    await Promise.resolve();
    expect(event.defaultPrevented).toBe(true);
    expect(calls).toHaveLength(1);
  });

  it('replaces the open-new-window function for external addresses only', () => {
    const { calls, opened, scope } = setUp();
    expect(scope.open('https://example.com/x', '_blank')).toBeNull();
    expect(calls).toEqual([['open_external', { url: 'https://example.com/x' }]]);
    expect(scope.open('/inside', '_self')).toBe('window');
    expect(scope.open('http://[bad')).toBe('window');
    expect(scope.open()).toBe('window');
    expect(opened).toEqual([['/inside', '_self'], ['http://[bad'], []]);
  });
});
