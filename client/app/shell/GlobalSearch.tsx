import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { SearchHit } from '../../core/api/records';
import { Avatar } from '../../ui/Avatar';
import { Icon } from '../../ui/icons/Icon';
import { useShell } from '../../core/appContext';
import { localMatches, isSearchShortcut, normaliseQuery, SEARCH_DELAY_MS, wantsContentSearch } from './searchLogic';
import { useOutsideClose } from '../../ui/useOutsideClose';
import { useMediaQuery } from '../../ui/useMediaQuery';
import './GlobalSearch.css';

export function GlobalSearch() {
  const { store, api, token, router, resolveUrl } = useShell();
  const [text, setText] = useState('');
  const [open, setOpen] = useState(false);
  const [hits, setHits] = useState<SearchHit[]>([]);
  const box = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const wide = useMediaQuery('(min-width: 1340px)');
  const close = useCallback(() => setOpen(false), []);
  useOutsideClose(box, open, close);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isSearchShortcut(e)) {
        e.preventDefault();
        field.current?.focus();
        setOpen(true);
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  const query = normaliseQuery(text);

  // Content matches wait until typing pauses; an answer for an older query is dropped.
  useEffect(() => {
    setHits([]);
    if (!wantsContentSearch(query)) return;
    let current = true;
    const timer = setTimeout(() => {
      api
        .searchContent(query, token)
        .then((answer) => current && setHits(Array.isArray(answer.results) ? answer.results : []))
        .catch(() => current && setHits([]));
    }, SEARCH_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [query, api, token]);

  const local = useMemo(
    () => localMatches(query, store.friends.value, store.conversations.value, store.servers.value, store.nameOf),
    [query, store.friends.value, store.conversations.value, store.servers.value, store.nicknames.value],
  );
  const discussionHits = hits.filter((h) => h.serverId && h.discussionId);
  const nothing = !local.people.length && !local.conversations.length && !local.communities.length && !discussionHits.length;

  const go = (path: string) => {
    setOpen(false);
    setText('');
    router.navigate(path);
  };
  const serverAvatar = (id?: string) => store.servers.value.find((s) => s.id === id)?.avatarUrl;

  return (
    <div class="search" ref={box}>
      <Icon name="search" size={18} class="search__icon" />
      <input
        ref={field}
        class="search__field"
        type="search"
        placeholder={wide ? 'Поиск по людям и сообществам' : 'Поиск'}
        aria-label="Поиск"
        value={text}
        onFocus={() => setOpen(true)}
        onInput={(e) => {
          setText(e.currentTarget.value);
          setOpen(true);
        }}
        onKeyDown={(e) => e.key === 'Escape' && setOpen(false)}
      />
      {text ? (
        <button type="button" class="search__clear" aria-label="Очистить" title="Очистить" onClick={() => setText('')}>
          <Icon name="close" size={14} />
        </button>
      ) : (
        <kbd class="search__hint">Ctrl K</kbd>
      )}
      {open && query && (
        <div class="popover search__results" role="listbox" aria-label="Результаты поиска">
          {local.people.length > 0 && (
            <ResultGroup title="Люди">
              {local.people.map((u) => (
                <ResultRow key={u.id} onClick={() => go(`/messages/${u.id}`)}>
                  <Avatar name={store.nameOf(u)} src={u.avatarUrl ? resolveUrl(u.avatarUrl) : null} size={28} online={store.onlineIds.value.has(u.id)} />
                  <span>{store.nameOf(u)}</span>
                </ResultRow>
              ))}
            </ResultGroup>
          )}
          {local.conversations.length > 0 && (
            <ResultGroup title="Диалоги">
              {local.conversations.map((u) => (
                <ResultRow key={u.id} onClick={() => go(`/messages/${u.id}`)}>
                  <Avatar name={store.nameOf(u)} src={u.avatarUrl ? resolveUrl(u.avatarUrl) : null} size={28} />
                  <span>{store.nameOf(u)}</span>
                </ResultRow>
              ))}
            </ResultGroup>
          )}
          {local.communities.length > 0 && (
            <ResultGroup title="Сообщества">
              {local.communities.map((s) => (
                <ResultRow key={s.id} onClick={() => go(`/communities/${s.id}`)}>
                  <Avatar name={s.name} src={s.avatarUrl ? resolveUrl(s.avatarUrl) : null} size={28} />
                  <span>{s.name}</span>
                </ResultRow>
              ))}
            </ResultGroup>
          )}
          {discussionHits.length > 0 && (
            <ResultGroup title="Обсуждения">
              {discussionHits.map((h) => {
                const avatar = serverAvatar(h.serverId);
                return (
                  <ResultRow key={`${h.kind}:${h.id}`} onClick={() => go(`/communities/${h.serverId}/discussions/${h.discussionId}`)}>
                    <Avatar name={h.serverName ?? ''} src={avatar ? resolveUrl(avatar) : null} size={28} />
                    <span>{h.text}</span>
                  </ResultRow>
                );
              })}
            </ResultGroup>
          )}
          {nothing && <div class="search__empty">Ничего не найдено по «{text.trim()}»</div>}
        </div>
      )}
    </div>
  );
}

function ResultGroup({ title, children }: { title: string; children: preact.ComponentChildren }) {
  return (
    <div class="search__group">
      <div class="popover__group-title">{title}</div>
      {children}
    </div>
  );
}

function ResultRow({ onClick, children }: { onClick: () => void; children: preact.ComponentChildren }) {
  return (
    <button type="button" role="option" class="menu-item search__row" onClick={onClick}>
      {children}
    </button>
  );
}
