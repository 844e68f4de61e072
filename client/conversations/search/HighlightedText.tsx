import { highlightPieces } from './searchRules';

/** A text with every match of the lower-cased query marked; plain text only, never markup. */
export function HighlightedText({ text, query }: { text: string; query: string }) {
  return (
    <span class="highlighted-text">
      {highlightPieces(text, query).map((p, i) =>
        p.match ? (
          <mark key={i} class="search-match">
            {p.text}
          </mark>
        ) : (
          p.text
        ),
      )}
    </span>
  );
}
