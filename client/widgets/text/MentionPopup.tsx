import { useRef, useState } from 'preact/hooks';
import { Avatar } from '../../ui/Avatar';
import { applyMention, mentionCandidates, mentionQuery, type Member } from './mentions';
import './text.css';
import { displayNameOf } from '../../ui/displayName';

export interface MentionAutocomplete {
  candidates: Member[];
  highlighted: number;
  /** Recomputes after every change of the text or caret (typing, arrows, Home, a click in the field). */
  update: (text: string, caret: number) => void;
  /** The composer's key handler runs this first; true when the popup took the key. */
  onKeyDown: (e: KeyboardEvent, text: string, caret: number) => boolean;
  choose: (member: Member, text: string, caret: number) => void;
  highlight: (index: number) => void;
  close: () => void;
}

const CARET_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown']);

/**
 * Key-up and click handlers for the field, so the popup follows the caret when it moves without the text changing.
 * Keys the popup itself takes (Esc, Enter, Tab) are left out: their key-up must not reopen what they closed.
 */
export function followCaret(state: MentionAutocomplete) {
  const at = (el: HTMLTextAreaElement) => state.update(el.value, el.selectionStart ?? el.value.length);
  return {
    onKeyUp: (e: KeyboardEvent) => {
      if (CARET_KEYS.has(e.key)) at(e.currentTarget as HTMLTextAreaElement);
    },
    onClick: (e: MouseEvent) => at(e.currentTarget as HTMLTextAreaElement),
  };
}

/**
 * The mention popup's state for a composer: `apply` receives the new text and caret when a member is chosen.
 */
export function useMentionAutocomplete(members: readonly Member[], apply: (text: string, caret: number) => void): MentionAutocomplete {
  const [candidates, setCandidates] = useState<Member[]>([]);
  const [highlighted, setHighlighted] = useState(0);
  // The query the candidates were made for: a caret move that keeps it keeps the highlight too.
  const shownFor = useRef<string | null>(null);
  const close = () => {
    shownFor.current = null;
    setCandidates([]);
  };
  const update = (text: string, caret: number) => {
    const q = mentionQuery(text, caret);
    if (q === shownFor.current) return;
    shownFor.current = q;
    setCandidates(q === null ? [] : mentionCandidates(q, members));
    setHighlighted(0);
  };
  const choose = (member: Member, text: string, caret: number) => {
    const next = applyMention(text, caret, member);
    close();
    apply(next.text, next.caret);
  };
  return {
    candidates,
    highlighted,
    update,
    onKeyDown(e, text, caret) {
      if (candidates.length === 0) return false;
      let list = candidates;
      let index = Math.min(highlighted, candidates.length - 1);
      // The caret may have moved since the list was made (a click, a key the field handled itself).
      if (mentionQuery(text, caret) !== shownFor.current) {
        update(text, caret);
        const q = mentionQuery(text, caret);
        list = q === null ? [] : mentionCandidates(q, members);
        index = 0;
        if (list.length === 0) return false;
      }
      if (e.key === 'ArrowDown') setHighlighted(Math.min(index + 1, list.length - 1));
      else if (e.key === 'ArrowUp') setHighlighted(Math.max(index - 1, 0));
      else if (e.key === 'Enter' || e.key === 'Tab') choose(list[index]!, text, caret);
      else if (e.key === 'Escape') close();
      else return false;
      e.preventDefault();
      e.stopPropagation();
      return true;
    },
    choose,
    highlight: setHighlighted,
    close,
  };
}

/** The candidates above the composer: avatar, display name and username. */
export function MentionPopup({
  state,
  text,
  caret,
  resolveUrl,
}: {
  state: MentionAutocomplete;
  text: string;
  caret: number;
  resolveUrl: (p: string) => string;
}) {
  if (state.candidates.length === 0) return null;
  return (
    <ul class="mention-popup" role="listbox" data-testid="mention-popup">
      {state.candidates.map((m, i) => (
        <li
          key={m.id}
          role="option"
          aria-selected={i === state.highlighted}
          class={i === state.highlighted ? 'mention-popup__item mention-popup__item--on' : 'mention-popup__item'}
          onPointerEnter={() => state.highlight(i)}
          // The press must not take the focus from the field before the choice lands.
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => state.choose(m, text, caret)}
        >
          <Avatar name={displayNameOf(m)} src={m.avatarUrl ? resolveUrl(m.avatarUrl) : null} size={26} />
          <span class="mention-popup__name">{displayNameOf(m)}</span>
          <span class="mention-popup__username">@{m.username}</span>
        </li>
      ))}
    </ul>
  );
}
