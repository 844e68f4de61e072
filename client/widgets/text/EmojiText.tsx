import type { JSX } from 'preact';
import { emojiImagePath, splitEmoji } from './emoji';
import { useTextEnv } from './textEnv';

// Image names that failed once are shown as text at once next time, without another request.
const failedImages = new Set<string>();

// One listener for every emoji picture (load errors do not bubble, but they pass the document while
// capturing): a message can hold many emoji, and each would otherwise carry its own handler. Copying goes by
// the same road: see `showCopiedPictures`.
function installErrorListener(): void {
  if (listening || typeof document === 'undefined') return;
  listening = true;
  document.addEventListener(
    'error',
    (e) => {
      const img = e.target as HTMLElement | null;
      if (!(img instanceof HTMLImageElement) || !img.classList.contains('emoji')) return;
      try {
        failedImages.add(new URL(img.src).pathname);
      } catch {
        /* an unparsable address is not remembered */
      }
      // The picture gives way to the emoji text kept beside it; a later render draws the text alone.
      img.classList.add('emoji--failed');
    },
    true,
  );
  document.addEventListener('copy', showCopiedPictures, true);
}
let listening = false;

/**
 * Adds one emoji to `out`: a picture and its text beside it. The text is not drawn (`display: none`: laid out, a
 * thousand emoji runs of their own cost more than the rest of a history's text) until the picture fails to load;
 * it keeps the emoji in the element's text. Copying takes the emoji from the picture's `alt`, given with its
 * address; a screen reader has it from `aria-label` all along. Plain elements, no component: messages hold many
 * emoji. The picture's address waits in `data-src` until its message text nears the view (see `emojiPictureRef`);
 * an address set at once costs an image load's set-up per emoji even for the thousands of rows no one looks at.
 * `alt` and `loading` wait with it (a picture with an `alt` but no address is drawn as a broken one holding that
 * text, laid out like the hidden text; a label draws nothing).
 * `ordinal` keys the picture within its text, so a changed emoji is a new element, never an old one with a new
 * `data-src` and the old picture.
 */
export function pushEmoji(
  out: Array<JSX.Element | string>,
  emoji: string,
  large: boolean | undefined,
  resolveUrl: (p: string) => string,
  ordinal = 0,
): void {
  const path = emojiImagePath(emoji);
  installErrorListener();
  if (failedImages.has(path)) {
    out.push(<span class={large ? 'emoji-text emoji-text--large' : 'emoji-text'}>{emoji}</span>);
    return;
  }
  out.push(
    <img key={`${ordinal}${path}`} class={large ? 'emoji emoji--large' : 'emoji'} data-src={resolveUrl(path)} aria-label={emoji} ref={emojiPictureRef} />,
    <span class={large ? 'emoji-copy emoji-copy--large' : 'emoji-copy'}>{emoji}</span>,
  );
}

/** Adds a plain text to `out`, its emoji drawn as pictures; a text without emoji stays one string. */
export function pushEmojiText(out: Array<JSX.Element | string>, text: string, large: boolean | undefined, resolveUrl: (p: string) => string): void {
  for (const p of splitEmoji(text)) {
    if (p.kind === 'emoji') pushEmoji(out, p.text, large, resolveUrl, out.length);
    else out.push(p.text);
  }
}

/** The text that holds an emoji picture and is watched for nearing the view; a picture outside any is shown at once. */
const WATCHED_TEXT = '.msg-text';
/** How near the view a text comes before its pictures are asked for: about a screen ahead either way. */
const NEAR_VIEW = '100% 0px';
/** Texts that came near the view once: a picture added to one later is shown at once. */
const nearTexts = new WeakSet<Element>();
const watchedTexts = new WeakSet<Element>();
let watcher: IntersectionObserver | null | undefined;

function showPicture(img: HTMLImageElement): void {
  const src = img.getAttribute('data-src');
  if (src === null || img.getAttribute('src') === src) return;
  const label = img.getAttribute('aria-label');
  if (label !== null) img.alt = label;
  // Lazy as well, for the pictures of a long text that reach beyond the view.
  img.setAttribute('loading', 'lazy');
  img.setAttribute('src', src);
}

/**
 * A copy takes an emoji from its picture's `alt`; pictures still waiting for their text to near the view have
 * none, so those inside the selection are shown first (the engine copies after this listener returns).
 */
function showCopiedPictures(): void {
  const selection = document.getSelection();
  if (!selection) return;
  for (let i = 0; i < selection.rangeCount; i++) {
    const range = selection.getRangeAt(i);
    const within = range.commonAncestorContainer;
    const holder = within instanceof Element ? within : within.parentElement;
    if (!holder) continue;
    for (const img of holder.querySelectorAll<HTMLImageElement>('img.emoji[data-src]:not([src])')) {
      if (range.intersectsNode(img)) showPicture(img);
    }
  }
}

function nearView(entries: IntersectionObserverEntry[]): void {
  for (const entry of entries) {
    if (!entry.isIntersecting) continue;
    const text = entry.target;
    nearTexts.add(text);
    watcher?.unobserve(text);
    for (const img of text.querySelectorAll<HTMLImageElement>('img.emoji[data-src]')) showPicture(img);
  }
}

/**
 * Gives an emoji picture its address: at once where no text is watched (pickers, lists, an engine without
 * intersection observers), else when its message text first comes near the view. One observer watches texts, not
 * pictures: a history of thousands of messages registers one entry per text that holds emoji.
 */
export function emojiPictureRef(img: HTMLImageElement | null): void {
  if (!img) return;
  if (watcher === undefined) {
    // The margin applies to the window and, where the engine knows `scrollMargin`, to the scrolling list too.
    const near = { rootMargin: NEAR_VIEW, scrollMargin: NEAR_VIEW } as IntersectionObserverInit;
    watcher = typeof IntersectionObserver === 'function' ? new IntersectionObserver(nearView, near) : null;
  }
  const text = watcher ? img.closest(WATCHED_TEXT) : null;
  if (!text || nearTexts.has(text)) return showPicture(img);
  if (watchedTexts.has(text)) return;
  watchedTexts.add(text);
  watcher!.observe(text);
}

export function emojiNodes(text: string, large: boolean | undefined, resolveUrl: (p: string) => string): Array<JSX.Element | string> {
  const out: Array<JSX.Element | string> = [];
  pushEmojiText(out, text, large, resolveUrl);
  return out;
}

/** Plain text with its emoji drawn as images; everything else stays text. */
export function EmojiText({ text, large, resolveUrl }: { text: string; large?: boolean; resolveUrl?: (p: string) => string }) {
  const env = useTextEnv(resolveUrl ? { resolveUrl } : undefined);
  return <>{emojiNodes(text, large, env.resolveUrl)}</>;
}

/** A single emoji (a picker button's face). */
export function EmojiImage({ emoji, large, resolveUrl }: { emoji: string; large?: boolean; resolveUrl: (p: string) => string }) {
  const out: Array<JSX.Element | string> = [];
  pushEmoji(out, emoji, large, resolveUrl);
  return <>{out}</>;
}
