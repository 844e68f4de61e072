// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { ListPreview } from '../../widgets/text/ListPreview';
import { MessageText } from '../../widgets/text/MessageText';
import type { LinkPreview } from '../../core/api/records';

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));
const resolveUrl = (p: string) => `http://svc.test${p}`;

function show(node: preact.ComponentChild): HTMLElement {
  const root = document.createElement('div');
  // In the page, so that load errors pass the document as they do in the client.
  document.body.appendChild(root);
  act(() => render(node, root));
  return root;
}

describe('hostile text', () => {
  const hostile = [
    '<script>alert(1)</script>',
    '<img src=x onerror="alert(2)">',
    'javascript:alert(3)',
    '[клик](javascript:alert(4))',
    '&lt;b&gt;не жирный&lt;/b&gt; &amp; &#60;i&#62;',
    '**<b onclick=alert(5)>x</b>**',
    '`<iframe src="//evil.example">`',
    '```html\n<svg onload=alert(6)>\n```',
    '<@<img src=x>> <#"><script>>',
  ].join('\n');

  it('shows every character as text and makes no element the text asked for', () => {
    const root = show(<MessageText text={hostile} env={{ resolveUrl }} />);
    // The texts reappear verbatim, the entities undecoded.
    expect(root.textContent).toContain('<script>alert(1)</script>');
    expect(root.textContent).toContain('<img src=x onerror="alert(2)">');
    expect(root.textContent).toContain('&lt;b&gt;не жирный&lt;/b&gt; &amp; &#60;i&#62;');
    expect(root.textContent).toContain('<svg onload=alert(6)>');
    for (const tag of ['script', 'iframe', 'svg', 'b', 'i']) expect(root.querySelectorAll(tag), tag).toHaveLength(0);
    expect(root.querySelectorAll('img')).toHaveLength(0);
    expect(root.querySelectorAll('a')).toHaveLength(0);
    for (const el of root.querySelectorAll('*')) {
      for (const attr of Array.from(el.attributes)) expect(attr.name.startsWith('on'), `${el.tagName} ${attr.name}`).toBe(false);
    }
    expect(root.querySelector('strong')?.textContent).toBe('<b onclick=alert(5)>x</b>');
    expect(root.querySelector('code')?.textContent).toBe('<iframe src="//evil.example">');
  });

  it('a link with markup characters stays one http link, its text verbatim', () => {
    const url = 'https://e.org/"><script>alert(1)</script>';
    const root = show(<MessageText text={url} env={{ resolveUrl }} />);
    const a = root.querySelector('a')!;
    expect(a.getAttribute('href')).toBe(url);
    expect(a.textContent).toBe(url);
    expect(a.getAttribute('target')).toBe('_blank');
    expect(root.querySelector('script')).toBeNull();
  });
});

describe('message text', () => {
  it('draws GIFs and stickers as images without referrer, and a click does not reach the bubble', () => {
    const bubble = vi.fn();
    const opened = vi.fn();
    const root = show(
      <div onClick={bubble}>
        <MessageText text="https://e.org/a.gif https://e.org/s.gif#sticker" onImage={opened} env={{ resolveUrl }} />
      </div>,
    );
    const imgs = Array.from(root.querySelectorAll('img'));
    expect(imgs.map((i) => [i.alt, i.getAttribute('referrerpolicy')])).toEqual([
      ['GIF', 'no-referrer'],
      ['Стикер', 'no-referrer'],
    ]);
    act(() => imgs[1]!.click());
    expect(opened).toHaveBeenCalledWith('https://e.org/s.gif#sticker');
    expect(bubble).not.toHaveBeenCalled();
  });

  it('without a handler of its own, a GIF or sticker click opens the image viewer in the app', () => {
    const bubble = vi.fn();
    const root = show(
      <div onClick={bubble}>
        <MessageText text="https://e.org/s.gif#sticker" env={{ resolveUrl }} />
      </div>,
    );
    act(() => root.querySelector('img')!.click());
    const viewer = document.querySelector('[role="dialog"][aria-label="Просмотр изображения"]');
    expect(viewer?.querySelector('img')?.getAttribute('src')).toBe('https://e.org/s.gif#sticker');
    expect(bubble).not.toHaveBeenCalled();
    act(() => viewer!.querySelector<HTMLButtonElement>('[aria-label="Закрыть"]')!.click());
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });

  it('draws emoji as lazy images from /emoji/ and falls back to the text when one fails', async () => {
    const root = show(<MessageText text="ок 👍 ❤️" env={{ resolveUrl }} />);
    const imgs = Array.from(root.querySelectorAll('img'));
    expect(imgs.map((i) => i.getAttribute('src'))).toEqual(['http://svc.test/emoji/1f44d.png', 'http://svc.test/emoji/2764-fe0f.png']);
    expect(imgs.every((i) => i.getAttribute('loading') === 'lazy')).toBe(true);
    expect(imgs.map((i) => i.alt)).toEqual(['👍', '❤️']);
    // The emoji stays in the text, so reading or copying the message gives it back whole.
    expect(root.textContent).toBe('ок 👍 ❤️');
    act(() => void imgs[0]!.dispatchEvent(new Event('error')));
    expect(root.querySelector('.emoji--failed + .emoji-copy')!.textContent).toBe('👍');
    expect(root.textContent).toBe('ок 👍 ❤️');
    // Drawn again, the failed one is text alone and asks for nothing.
    const again = show(<MessageText text="ок 👍 ❤️" env={{ resolveUrl }} />);
    expect(Array.from(again.querySelectorAll('img')).map((i) => i.getAttribute('src'))).toEqual(['http://svc.test/emoji/2764-fe0f.png']);
    expect(again.querySelector('.emoji-text')!.textContent).toBe('👍');
    // U+2764 without its selector is a text character, not an emoji
    expect(show(<MessageText text="❤" env={{ resolveUrl }} />).querySelector('img')).toBeNull();
  });

  it('clickable mentions call their actions; an unknown channel is not clickable', () => {
    const onUser = vi.fn();
    const onChannel = vi.fn();
    const channels = { c1: { id: 'c1', name: 'голос', serverId: 's', type: 'voice' } };
    const root = show(
      <MessageText text="<@u1> <#c1> <#c2>" mentions={{ u1: { username: 'ann' } }} channels={channels} onUser={onUser} onChannel={onChannel} env={{ resolveUrl }} />,
    );
    const buttons = Array.from(root.querySelectorAll('button'));
    expect(buttons.map((b) => b.textContent)).toEqual(['@ann', '#голос']);
    act(() => buttons.forEach((b) => b.click()));
    expect(onUser).toHaveBeenCalledWith('u1');
    expect(onChannel).toHaveBeenCalledWith(channels.c1);
    expect(root.textContent).toContain('#удаленный-канал');
  });

  it('a text drawn again names its mentions from the maps it is given now', () => {
    const text = '<@u1> и <#c1>';
    const names = (mentions: Record<string, { username: string }>, channels: Record<string, { id: string; name: string }>) =>
      Array.from(show(<MessageText text={text} mentions={mentions} channels={channels} env={{ resolveUrl }} />).querySelectorAll('.mention')).map(
        (m) => m.textContent,
      );
    expect(names({ u1: { username: 'ann' } }, { c1: { id: 'c1', name: 'общий' } })).toEqual(['@ann', '#общий']);
    expect(names({ u1: { username: 'bob' } }, {})).toEqual(['@bob', '#удаленный-канал']);
    expect(names({}, { c1: { id: 'c1', name: 'новый' } })).toEqual(['@неизвестный', '#новый']);
  });

  it('a link gets its preview card once an answer with a title arrives; none without a token', async () => {
    const asked: string[] = [];
    const getLinkPreview = async (url: string): Promise<LinkPreview> => {
      asked.push(url);
      return url.includes('empty') ? { site: 'Пусто' } : { title: 'Заголовок', description: 'Описание', site: 'Сайт', image: 'javascript:alert(1)' };
    };
    const root = show(
      <MessageText text="https://news.example/a https://news.example/empty" env={{ resolveUrl, getLinkPreview, token: 'tok' }} />,
    );
    await flush();
    const cards = root.querySelectorAll('[data-testid="link-card"]');
    expect(cards).toHaveLength(1);
    expect(cards[0]!.textContent).toBe('СайтЗаголовокОписание');
    expect(cards[0]!.querySelector('a')!.getAttribute('href')).toBe('https://news.example/a');
    expect(cards[0]!.querySelector('img')).toBeNull();

    const untokened = show(<MessageText text="https://other.example/" env={{ resolveUrl, getLinkPreview, token: null }} />);
    await flush();
    expect(untokened.querySelector('[data-testid="link-card"]')).toBeNull();
    expect(asked).toEqual(['https://news.example/a', 'https://news.example/empty']);
  });

  it('the list preview names a lone GIF or sticker and leaves other text unmarked', () => {
    expect(show(<ListPreview text=" https://e.org/a.gif " resolveUrl={resolveUrl} />).textContent).toBe('GIF');
    expect(show(<ListPreview text="https://e.org/a.gif#sticker" resolveUrl={resolveUrl} />).textContent).toBe('Стикер');
    const plain = show(<ListPreview text="**не жирный** <@u1> 😀" resolveUrl={resolveUrl} />);
    expect(plain.textContent).toBe('**не жирный** <@u1> 😀');
    expect(plain.querySelector('img')!.getAttribute('src')).toBe('http://svc.test/emoji/1f600.png');
  });
});
