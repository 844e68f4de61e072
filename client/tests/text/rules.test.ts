import { describe, expect, it } from 'vitest';
import { emojiCodepoints, emojiPattern, isEmojiOnly, splitEmoji } from '../../widgets/text/emoji';
import { EMOJI_CATEGORIES } from '../../widgets/text/emojiCatalogue';
import { asStickerUrl, isGifMedia, isGifOnly, isStickerOnly } from '../../widgets/text/gifMedia';
import { listPreview } from '../../widgets/text/listPreview';
import { applyMention, convertTypedMentions, mentionCandidates, mentionQuery, type Member } from '../../widgets/text/mentions';
import { renderText, splitMarkup, textPieces } from '../../widgets/text/pieces';

describe('markup', () => {
  it.each([
    ['**жирный** текст', [{ kind: 'bold', text: 'жирный' }, { kind: 'plain', text: ' текст' }]],
    ['a `код` b', [{ kind: 'plain', text: 'a ' }, { kind: 'code', text: 'код' }, { kind: 'plain', text: ' b' }]],
    ['```ts\nconst a = 1;\nlet b```', [{ kind: 'codeBlock', text: 'const a = 1;\nlet b' }]],
    ['```одна строка```', [{ kind: 'codeBlock', text: 'одна строка' }]],
    // no nesting: code wins at its position and keeps the stars verbatim
    ['`**не жирный**`', [{ kind: 'code', text: '**не жирный**' }]],
    ['**a *b* c**', [{ kind: 'plain', text: '*' }, { kind: 'italic', text: 'a ' }, { kind: 'plain', text: 'b' }, { kind: 'italic', text: ' c' }, { kind: 'plain', text: '*' }]],
    ['*курсив* и ~~зачёркнутый~~', [{ kind: 'italic', text: 'курсив' }, { kind: 'plain', text: ' и ' }, { kind: 'strike', text: 'зачёркнутый' }]],
    ['пусто: ** и ~~~~ и `\nх`', [{ kind: 'plain', text: 'пусто: ** и ~~~~ и `\nх`' }]],
    ['```a\nb``` и `c`', [{ kind: 'codeBlock', text: 'b' }, { kind: 'plain', text: ' и ' }, { kind: 'code', text: 'c' }]],
  ])('%j', (text, expected) => {
    expect(splitMarkup(text)).toEqual(expected);
  });
});

describe('tokens', () => {
  const mentions = new Map([
    ['u1', { username: 'olga', displayName: 'Ольга' }],
    ['u2', { username: 'petr', displayName: '' }],
  ]);
  const channels = { c1: { id: 'c1', name: 'общий', serverId: 's1' } };

  it('renders mentions from the maps, unknown ones with their fallbacks', () => {
    const pieces = textPieces('<@u1> <@u2> <@nobody> <#c1> <#gone> <@&admin> <@&vip>', mentions, channels);
    const labels = pieces.filter((p) => p.kind !== 'plain').map((p) => ('label' in p ? p.label : ''));
    expect(labels).toEqual(['@Ольга', '@petr', '@неизвестный', '#общий', '#удаленный-канал', '@админ', '@vip']);
    expect(pieces.find((p) => p.kind === 'channel' && p.id === 'gone')).toMatchObject({ channel: null });
  });

  it('ends a link at white space, keeping the punctuation after it', () => {
    expect(textPieces('см. https://example.org/a?b=1, и всё')).toEqual([
      { kind: 'plain', text: 'см. ' },
      { kind: 'link', url: 'https://example.org/a?b=1,' },
      { kind: 'plain', text: ' и всё' },
    ]);
  });

  it('shows GIF and sticker links as images and leaves other schemes as text', () => {
    expect(textPieces('https://x.org/cat.GIF https://media.tenor.com/a.webp#sticker javascript:alert(1)')).toEqual([
      { kind: 'gif', url: 'https://x.org/cat.GIF', sticker: false },
      { kind: 'plain', text: ' ' },
      { kind: 'gif', url: 'https://media.tenor.com/a.webp#sticker', sticker: true },
      { kind: 'plain', text: ' javascript:alert(1)' },
    ]);
  });

  it('does not apply markup across a token', () => {
    expect(textPieces('**a https://e.org/** b**').map((p) => p.kind)).toEqual(['plain', 'link', 'plain']);
  });

  it('a mention map with prototype names is looked up as data only', () => {
    expect(textPieces('<@constructor>', {})).toMatchObject([{ kind: 'user', label: '@неизвестный' }]);
  });
});

describe('GIF media', () => {
  it.each([
    ['https://example.org/a.gif', true],
    ['http://example.org/a.GiF?x=1', true],
    ['https://example.org/a.webp', false],
    ['https://media.giphy.com/a.webp', true],
    ['https://giphy.com/a.WEBP', true],
    ['https://notgiphy.com/a.webp', false],
    ['https://static.klipy.com/x/y.webp', true],
    ['ftp://example.org/a.gif', false],
    ['https://exa mple.org/a.gif', false],
    ['https://example.org/a.gif.png', false],
    ['https://example.org/a.png?b.gif', false],
    ['https://example.org/a', false],
  ])('%s → %s', (url, gif) => {
    expect(isGifMedia(url)).toBe(gif);
  });

  it.each([
    ['  https://e.org/a.gif  ', true, false, 'GIF'],
    ['https://e.org/a.gif#sticker', true, true, 'Стикер'],
    ['https://e.org/a.gif#stickers', true, false, 'GIF'],
    ['https://e.org/a.gif смотри', false, false, null],
    ['https://e.org/a.png', false, false, null],
  ])('%j: gif-only %s, sticker-only %s, list %s', (text, gifOnly, stickerOnly, label) => {
    expect(isGifOnly(text)).toBe(gifOnly);
    expect(isStickerOnly(text)).toBe(stickerOnly);
    expect(listPreview(text)).toEqual(label ? { label } : { text });
  });

  it('marks a sticker only when the URL has no fragment yet', () => {
    expect(asStickerUrl('https://e.org/a.gif')).toBe('https://e.org/a.gif#sticker');
    expect(asStickerUrl('https://e.org/a.gif#x')).toBe('https://e.org/a.gif#x');
  });
});

describe('emoji', () => {
  it.each([
    ['😀😃😄', true],
    [' 👍 ❤️  🔥 ', true],
    ['😀😀😀😀😀😀', true],
    ['😀😀😀😀😀😀😀', false],
    ['привет 😀', false],
    ['😀a', false],
    ['', false],
    ['123', false],
    ['🇷🇺', true],
    ['1️⃣#️⃣', true],
    ['👨‍👩‍👧‍👦', true],
    ['👍🏽', true],
  ])('emoji-only %j → %s', (text, only) => {
    expect(isEmojiOnly(text)).toBe(only);
  });

  it('the emoji-only decision marks a rendered text large', () => {
    expect(renderText('🙂🙂🙂').large).toBe(true);
    expect(renderText('🙂 ок').large).toBe(false);
  });

  it('splits joined sequences, flags, keycaps and skin tones as single emoji', () => {
    expect(splitEmoji('a👨‍👩‍👧b🇺🇦c#️⃣d👋🏿').filter((p) => p.kind === 'emoji').map((p) => p.text)).toEqual([
      '👨‍👩‍👧',
      '🇺🇦',
      '#️⃣',
      '👋🏿',
    ]);
    expect(splitEmoji('© 2024 ™').every((p) => p.kind === 'text')).toBe(true);
  });

  it.each([
    ['😀', '1f600'],
    ['❤️', '2764-fe0f'],
    // written without the selector: the catalogue's form names the image
    ['❤', '2764-fe0f'],
    ['☺', '263a-fe0f'],
    ['❤️‍🔥', '2764-fe0f-200d-1f525'],
    ['👍🏽', '1f44d-1f3fd'],
    ['#️⃣', '0023-fe0f-20e3'],
  ])('image name of %s is %s', (emoji, name) => {
    expect(emojiCodepoints(emoji)).toBe(name);
  });

  it('every catalogue entry is one emoji of the pattern', () => {
    for (const c of EMOJI_CATEGORIES) for (const e of c.emoji) expect(splitEmoji(e), e).toEqual([{ kind: 'emoji', text: e }]);
  });

  it('finds every emoji the pattern knows, not only the catalogue, though plain text skips the pattern', () => {
    const missed: string[] = [];
    const pattern = new RegExp(emojiPattern().source, 'u');
    for (let cp = 0; cp <= 0x10ffff; cp++) {
      if (cp >= 0xd800 && cp <= 0xdfff) continue;
      for (const form of [String.fromCodePoint(cp), String.fromCodePoint(cp) + '\uFE0F']) {
        const whole = pattern.exec(form)?.[0];
        if (whole && !splitEmoji(`а${form}б`).some((p) => p.kind === 'emoji' && p.text === whole)) missed.push(form);
      }
    }
    expect(missed).toEqual([]);
    expect(splitEmoji('1#️⃣')).toEqual([{ kind: 'text', text: '1' }, { kind: 'emoji', text: '#️⃣' }]);
    expect(splitEmoji('Привет, «мир» — 2024…')).toEqual([{ kind: 'text', text: 'Привет, «мир» — 2024…' }]);
  });
});

describe('typed mentions', () => {
  const members: Member[] = [
    { id: 'm1', username: 'ann', displayName: 'Анна' },
    { id: 'm2', username: 'anna_k', displayName: 'Анна К' },
    { id: 'm3', username: 'bob', displayName: 'Борис' },
  ];
  it.each([
    ['@модератор, проверьте', '<@&moderator>, проверьте'],
    ['@модераторы', '@модераторы'],
    ['@админ1', '@админ1'],
    ['@admin!', '<@&admin>!'],
    ['@adminы', '<@&admin>ы'],
    ['@владелец и @участник', '<@&owner> и <@&member>'],
    ['привет @bob.', 'привет <@m3>.'],
    ['@anna_k и @ann', '<@m2> и <@m1>'],
    ['@anna', '@anna'],
    ['@bobby', '@bobby'],
    ['почта bob@bob.ru', 'почта bob<@m3>.ru'],
  ])('%j → %j', (typed, sent) => {
    expect(convertTypedMentions(typed, members)).toBe(sent);
  });

  it('a username with pattern characters is matched literally', () => {
    expect(convertTypedMentions('@a.b @axb', [{ id: 'x', username: 'a.b' }])).toBe('<@x> @axb');
  });

  it('offers members by a part of the name and inserts the username at the caret', () => {
    const text = 'привет @Ан и всё';
    const caret = 'привет @Ан'.length;
    const q = mentionQuery(text, caret);
    expect(q).toBe('ан');
    expect(mentionCandidates(q!, members).map((m) => m.id)).toEqual(['m1', 'm2']);
    const chosen = applyMention(text, caret, members[1]!);
    expect(chosen).toEqual({ text: 'привет @anna_k  и всё', caret: 'привет @anna_k '.length });
  });

  it.each([
    ['@', ''],
    ['a @b c', null],
    ['a@<b', null],
    ['@x@y', 'y'],
    ['нет', null],
  ])('query before the caret of %j is %j', (text, q) => {
    expect(mentionQuery(text, text.length)).toBe(q);
  });

  it('offers at most 8 candidates in member order', () => {
    const many = Array.from({ length: 12 }, (_, i) => ({ id: `u${i}`, username: `user${i}` }));
    expect(mentionCandidates('user', many).map((m) => m.id)).toEqual(many.slice(0, 8).map((m) => m.id));
  });
});
