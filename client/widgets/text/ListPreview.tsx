import { EmojiText } from './EmojiText';
import { listPreview } from './listPreview';
import './text.css';

/** The last-line text of a list row: "GIF" or "Стикер" for a lone media link, else the text with emoji images. */
export function ListPreview({ text, resolveUrl }: { text: string; resolveUrl?: (p: string) => string }) {
  const p = listPreview(text);
  return 'label' in p ? <>{p.label}</> : <EmojiText text={p.text} resolveUrl={resolveUrl} />;
}
