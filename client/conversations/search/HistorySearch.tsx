import type { ReadonlySignal } from '@preact/signals';
import { useEffect, useMemo, useRef } from 'preact/hooks';
import { dayLabel, parseTime, timeOfDay } from '../../ui/dates';
import { Icon } from '../../ui/icons/Icon';
import type { ChatMessage } from '../view/messageRules';
import { HighlightedText } from './HighlightedText';
import { findMatches, MIN_QUERY, SEARCH_TEXTS } from './searchRules';
import './search.css';

export interface HistorySearchProps<M extends ChatMessage> {
  partnerName: string;
  raw: string;
  setRaw: (v: string) => void;
  /** The normalised query. */
  query: string;
  messages: M[];
  scanning: boolean;
  /** The running count of a scan, drawn on its own as it grows. */
  count: ReadonlySignal<number>;
  error: string;
  retry: () => void;
  /** Whether the conversation is end-to-end encrypted, so the results say the search ran on the device. */
  encrypted: boolean;
  nameOfSender: (m: M) => string;
  onClose: () => void;
  onChoose: (m: M) => void;
}

/** The search bar under the header and its results. */
export function HistorySearch<M extends ChatMessage>(p: HistorySearchProps<M>) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const short = p.query.length < MIN_QUERY;
  // A whole history is thousands of messages: matched again only when they or the query change.
  const results = useMemo(() => (short || p.scanning ? [] : findMatches(p.messages, p.query)), [short, p.scanning, p.messages, p.query]);
  const now = new Date();

  return (
    <section class="history-search" data-testid="history-search">
      <div class="history-search__bar">
        <Icon name="search" size={16} />
        <input
          ref={field}
          type="search"
          value={p.raw}
          placeholder={SEARCH_TEXTS.placeholder(p.partnerName)}
          aria-label={SEARCH_TEXTS.placeholder(p.partnerName)}
          onInput={(e) => p.setRaw((e.currentTarget as HTMLInputElement).value)}
          onKeyDown={(e) => e.key === 'Escape' && p.onClose()}
        />
        {p.scanning ? (
          <span class="history-search__count" title={SEARCH_TEXTS.scanTitle} data-testid="search-scan-count">
            <span class="spinner" aria-hidden="true" />
            {p.count}
          </span>
        ) : (
          !short && <span class="history-search__count" data-testid="search-result-count">{results.length}</span>
        )}
        <button type="button" class="icon-button" aria-label={SEARCH_TEXTS.close} title={SEARCH_TEXTS.close} onClick={p.onClose}>
          <Icon name="close" size={16} />
        </button>
      </div>
      <div class="history-search__results" data-testid="search-results">
        {short ? (
          <div class="history-search__note">{SEARCH_TEXTS.hint}</div>
        ) : p.scanning ? (
          <div class="history-search__note">{SEARCH_TEXTS.scanning}</div>
        ) : p.error ? (
          <div class="history-search__note form-error" role="alert">
            {p.error}{' '}
            <button type="button" class="link-button" onClick={p.retry}>
              {SEARCH_TEXTS.retry}
            </button>
          </div>
        ) : results.length === 0 ? (
          <div class="history-search__note">{SEARCH_TEXTS.none}</div>
        ) : (
          <>
            <div class="history-search__note" data-testid="search-summary">
              {SEARCH_TEXTS.found(results.length)}
              {p.encrypted && (
                <>
                  {' '}
                  <Icon name="lock" size={12} />
                  {SEARCH_TEXTS.local}
                </>
              )}
            </div>
            <ul class="history-search__list">
              {results.map((m) => {
                const at = parseTime(m.createdAt);
                const when = at === null ? '' : `${dayLabel(new Date(at), now)}, ${timeOfDay(new Date(at))}`;
                return (
                  <li key={m.id}>
                    <button type="button" class="history-search__result" data-testid="search-result" onClick={() => p.onChoose(m)}>
                      <span class="history-search__meta">
                        {p.nameOfSender(m)} · {when}
                      </span>
                      <span class="history-search__text">
                        {m.content ? <HighlightedText text={m.content} query={p.query} /> : `📎 ${m.attachmentName || 'Вложение'}`}
                      </span>
                    </button>
                  </li>
                );
              })}
            </ul>
          </>
        )}
      </div>
    </section>
  );
}
