import { Fragment, type JSX } from 'preact';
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
 * One emoji as a picture, its text kept beside it (zero-sized) so reading and copying the message keeps it,
 * and shown in place of the picture when that fails to load. A plain function: messages hold many emoji.
 */
export function emojiNode(emoji: string, key: number | string, large: boolean | undefined, resolveUrl: (p: string) => string): JSX.Element {
  const path = emojiImagePath(emoji);
  installErrorListener();
  if (failedImages.has(path)) {
    return (
      <span key={key} class={large ? 'emoji-text emoji-text--large' : 'emoji-text'}>
        {emoji}
      </span>
    );
  }
  return (
    <Fragment key={key}>
      <img
        class={large ? 'emoji emoji--large' : 'emoji'}
        src={resolveUrl(path)}
        alt=""
        loading="lazy"
      />
      <span class={large ? 'emoji-copy emoji-copy--large' : 'emoji-copy'}>{emoji}</span>
    </Fragment>
  );
}

export function emojiNodes(text: string, large: boolean | undefined, resolveUrl: (p: string) => string): Array<JSX.Element | string> {
  return splitEmoji(text).map((p, i) => (p.kind === 'emoji' ? emojiNode(p.text, i, large, resolveUrl) : p.text));
}

/** Plain text with its emoji drawn as images; everything else stays text. */
export function EmojiText({ text, large, resolveUrl }: { text: string; large?: boolean; resolveUrl?: (p: string) => string }) {
  const env = useTextEnv(resolveUrl ? { resolveUrl } : undefined);
  return <>{emojiNodes(text, large, env.resolveUrl)}</>;
}

/** A single emoji (a picker button's face). */
export function EmojiImage({ emoji, large, resolveUrl }: { emoji: string; large?: boolean; resolveUrl: (p: string) => string }) {
  return emojiNode(emoji, 0, large, resolveUrl);
}
