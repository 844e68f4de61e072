import type { JSX } from 'preact';
import { emojiImagePath, splitEmoji } from './emoji';
import { useTextEnv } from './textEnv';

// Image names that failed once are shown as text at once next time, without another request.
const failedImages = new Set<string>();

// One listener for every emoji picture (load errors do not bubble, but they pass the document while
// capturing): a message can hold many emoji, and each would otherwise carry its own handler.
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
      // The picture gives way to the emoji text already beside it; a later render draws the text alone.
      img.classList.add('emoji--failed');
    },
    true,
  );
}
let listening = false;

/**
 * Adds one emoji to `out`: a picture, its text kept beside it (zero-sized) so reading and copying the message keeps
 * it, and shown in place of the picture when that fails to load. Plain elements, no component: messages hold many
 * emoji.
 */
export function pushEmoji(out: Array<JSX.Element | string>, emoji: string, large: boolean | undefined, resolveUrl: (p: string) => string): void {
  const path = emojiImagePath(emoji);
  installErrorListener();
  if (failedImages.has(path)) {
    out.push(<span class={large ? 'emoji-text emoji-text--large' : 'emoji-text'}>{emoji}</span>);
    return;
  }
  out.push(
    <img class={large ? 'emoji emoji--large' : 'emoji'} src={resolveUrl(path)} alt="" loading="lazy" />,
    <span class={large ? 'emoji-copy emoji-copy--large' : 'emoji-copy'}>{emoji}</span>,
  );
}

/** Adds a plain text to `out`, its emoji drawn as pictures; a text without emoji stays one string. */
export function pushEmojiText(out: Array<JSX.Element | string>, text: string, large: boolean | undefined, resolveUrl: (p: string) => string): void {
  for (const p of splitEmoji(text)) {
    if (p.kind === 'emoji') pushEmoji(out, p.text, large, resolveUrl);
    else out.push(p.text);
  }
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
