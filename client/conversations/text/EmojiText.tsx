import { useState } from 'preact/hooks';
import { emojiImagePath, splitEmoji } from './emoji';
import { useTextEnv } from './textEnv';

// Image names that failed once are shown as text at once next time, without another request.
const failedImages = new Set<string>();

export function EmojiImage({ emoji, large, resolveUrl }: { emoji: string; large?: boolean; resolveUrl: (p: string) => string }) {
  const path = emojiImagePath(emoji);
  const [failed, setFailed] = useState(() => failedImages.has(path));
  if (failed) return <span class={large ? 'emoji-text emoji-text--large' : 'emoji-text'}>{emoji}</span>;
  // The emoji stays in the text beside its picture, so selecting and copying a message keeps it.
  return (
    <span class={large ? 'emoji-box emoji-box--large' : 'emoji-box'}>
      <img
        class={large ? 'emoji emoji--large' : 'emoji'}
        src={resolveUrl(path)}
        alt=""
        draggable={false}
        loading="lazy"
        onError={() => {
          failedImages.add(path);
          setFailed(true);
        }}
      />
      <span class="emoji-box__text">{emoji}</span>
    </span>
  );
}

/** Plain text with its emoji drawn as images; everything else stays text. */
export function EmojiText({ text, large, resolveUrl }: { text: string; large?: boolean; resolveUrl?: (p: string) => string }) {
  const env = useTextEnv(resolveUrl ? { resolveUrl } : undefined);
  return (
    <>
      {splitEmoji(text).map((p, i) =>
        p.kind === 'emoji' ? <EmojiImage key={i} emoji={p.text} large={large} resolveUrl={env.resolveUrl} /> : p.text,
      )}
    </>
  );
}
