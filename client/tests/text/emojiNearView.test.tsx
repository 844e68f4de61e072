// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { EmojiText } from '../../widgets/text/EmojiText';
import { MessageText } from '../../widgets/text/MessageText';

const resolveUrl = (p: string) => `http://svc.test${p}`;

/** An intersection observer the test moves by hand: `near(el)` reports that element coming near the view. */
const watched = new Set<Element>();
let report: ((entries: Array<{ target: Element; isIntersecting: boolean }>) => void) | null = null;
class HandObserver {
  constructor(callback: (entries: Array<{ target: Element; isIntersecting: boolean }>) => void) {
    report = callback;
  }
  observe(el: Element) {
    watched.add(el);
  }
  unobserve(el: Element) {
    watched.delete(el);
  }
  disconnect() {}
}
const near = (el: Element) => act(() => report!([{ target: el, isIntersecting: true }]));

function show(node: preact.ComponentChild, root = document.createElement('div')): HTMLElement {
  document.body.appendChild(root);
  act(() => render(node, root));
  return root;
}
const sources = (root: Element) => Array.from(root.querySelectorAll('img.emoji')).map((i) => i.getAttribute('src'));

beforeAll(() => vi.stubGlobal('IntersectionObserver', HandObserver));
afterAll(() => vi.unstubAllGlobals());

describe('emoji pictures of a message text are asked for when the text comes near the view', () => {
  it('waits with every picture of a text, watching the text once, and asks for them all when it comes near', async () => {
    const root = show(<MessageText text="раз 👍 два 🔥 три 👍" env={{ resolveUrl }} />);
    const text = root.querySelector('.msg-text')!;
    expect(sources(root)).toEqual([null, null, null]);
    expect([...watched]).toEqual([text]);
    // The emoji stays in the text meanwhile.
    expect(root.textContent).toBe('раз 👍 два 🔥 три 👍');

    await near(text);
    expect(sources(root)).toEqual(['http://svc.test/emoji/1f44d.png', 'http://svc.test/emoji/1f525.png', 'http://svc.test/emoji/1f44d.png']);
    expect(watched.size).toBe(0);
  });

  it('an emoji changed in a text already shown gets its own picture at once, not the old one', () => {
    const root = document.createElement('div');
    show(<MessageText text="ок 👍" env={{ resolveUrl }} />, root);
    void near(root.querySelector('.msg-text')!);
    show(<MessageText text="ок 🔥 и 😂" env={{ resolveUrl }} />, root);
    expect(sources(root)).toEqual(['http://svc.test/emoji/1f525.png', 'http://svc.test/emoji/1f602.png']);
  });

  it('texts that never come near ask for nothing; emoji outside a message text (a picker, a list) are shown at once', () => {
    const far = show(<MessageText text="далеко 😂" env={{ resolveUrl }} />);
    expect(sources(far)).toEqual([null]);
    const plain = show(<EmojiText text="в списке 😂" resolveUrl={resolveUrl} />);
    expect(sources(plain)).toEqual(['http://svc.test/emoji/1f602.png']);
  });

  it('a shown picture carries its emoji as alt; a copy first shows the waiting pictures inside the selection, and only those', () => {
    const copied = show(<MessageText text="берите 🔥 и 😂" env={{ resolveUrl }} />);
    const other = show(<MessageText text="а это нет 🚀" env={{ resolveUrl }} />);
    const alts = (root: Element) => Array.from(root.querySelectorAll('img.emoji')).map((i) => i.getAttribute('alt'));
    // Waiting: no address, and no alt either (an alt without a picture would be drawn as text); a screen reader
    // still has each emoji by its label.
    expect(alts(copied)).toEqual([null, null]);
    expect(Array.from(copied.querySelectorAll('img.emoji')).map((i) => i.getAttribute('aria-label'))).toEqual(['🔥', '😂']);

    const range = document.createRange();
    range.selectNodeContents(copied);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(range);
    document.body.dispatchEvent(new Event('copy', { bubbles: true }));

    expect(sources(copied)).toEqual(['http://svc.test/emoji/1f525.png', 'http://svc.test/emoji/1f602.png']);
    expect(alts(copied)).toEqual(['🔥', '😂']);
    expect(sources(other)).toEqual([null]);
    expect(alts(other)).toEqual([null]);
    document.getSelection()!.removeAllRanges();
  });
});
