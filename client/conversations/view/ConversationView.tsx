import type { ComponentChildren } from 'preact';
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { User } from '../../core/api/records';
import { useNarrow } from '../../ui/useMediaQuery';
import { conversationMentions } from '../../widgets/text/bubbleStyle';
import type { UploadQueue } from '../../widgets/attachments';
import type { ConversationAdapter } from './adapter';
import { Composer, useComposer } from './Composer';
import { ContextMenu } from './ContextMenu';
import type { RowActions } from './MessageRow';
import { dayKey, RowBlockView, useRowBlocks } from './RowBlocks';
import { quoteText, unseenLabel, type ChatMessage } from './messageRules';
import { useConversation } from './useConversation';
import { loadedSenders, type SenderNames } from './loadedSenders';
import { useRowWindow } from './useRowWindow';
import { HistorySearch } from '../search/HistorySearch';
import { MIN_QUERY, normalizeQuery } from '../search/searchRules';
import { useHistorySearch } from '../search/useHistorySearch';
import { SHORT_HOLD_MS, useScrollRules } from './useScrollRules';
import './conversation.css';

export const HIGHLIGHT_MS = 1600;
const OFFLINE = 'Нет соединения с сервером';

export interface ConversationViewProps<M extends ChatMessage> {
  adapter: ConversationAdapter<M>;
  /** The header above the list (peer or group). */
  header: ComponentChildren;
  /** Who the composer writes to, for its placeholder; the typing line names them too. */
  partnerName: string;
  nameOf: (u: { id?: string; username?: string; displayName?: string | null } | undefined) => string;
  /** Users whose names can be mentioned, besides the senders of loaded messages. */
  knownUsers: User[];
  token: string;
  resolveUrl: (path: string) => string;
  /** The files chosen for the next messages; none where files cannot be sent. */
  uploads: UploadQueue | null;
  /** Whether chosen files are encrypted before they go up (an end-to-end encrypted conversation). */
  encryptFiles: boolean;
  /** Shown in an empty conversation. */
  emptyText: string;
  /** Whether files may be attached (a GIF or sticker can always be sent). */
  allowAttach?: boolean;
  /** Told the loaded messages whenever they change (the materials panel and the encryption status follow them). */
  onMessages?: (messages: M[]) => void;
  /** Told the pinned messages whenever they change, with the ways to open or unpin one (an information panel lists them). */
  onPinned?: (pinned: M[], controls: PinnedControls<M>) => void;
  /** The history search, where the conversation offers it: whether it is open, how it closes, and whether it is encrypted. */
  search?: { open: boolean; onClose: () => void; encrypted: boolean };
  /** The composer's placeholder when it is not the direct conversation's. */
  placeholder?: string;
  /** Whether the composer records voice messages (they are encrypted like files when `encryptFiles` holds). */
  voice?: boolean;
  /** Names another member beside their message (a group). */
  renderSender?: (m: M) => ComponentChildren;
}

export interface PinnedControls<M> {
  jump: (id: string) => void;
  unpin: (m: M) => void;
}

/** One conversation, any kind: history, bubbles, the message menu, scrolling and the composer. */
export function ConversationView<M extends ChatMessage>(props: ConversationViewProps<M>) {
  const { adapter, header, partnerName, nameOf, knownUsers, token, emptyText } = props;
  const narrow = useNarrow();
  const c = useConversation(adapter);
  const encryptRef = useRef(props.encryptFiles);
  encryptRef.current = props.encryptFiles;
  const composer = useComposer(adapter, c, props.uploads, props.voice ? { encrypted: () => encryptRef.current } : null);
  const drawn = useRowWindow(c.messages, c.lastChange);
  const drawnRef = useRef(drawn);
  drawnRef.current = drawn;
  const scroll = useScrollRules({
    messages: drawn.rows,
    lastChange: drawn.change,
    initialLoading: c.initialLoading,
    peerTyping: c.peerTyping,
    myId: adapter.me.id,
    narrow,
    loadOlder: () => {
      if (!drawn.drawOlder()) void c.loadOlder();
    },
  });
  const searchOpen = Boolean(props.search?.open);
  const [searchRaw, setSearchRaw] = useState('');
  useEffect(() => {
    if (!searchOpen) setSearchRaw('');
  }, [searchOpen]);
  const searchQuery = searchOpen ? normalizeQuery(searchRaw) : '';
  const search = useHistorySearch(adapter, c, searchOpen, searchQuery);
  const marked = searchQuery.length >= MIN_QUERY ? searchQuery : '';
  const [menu, setMenu] = useState<{ id: string; x: number; y: number } | null>(null);
  const [highlight, setHighlight] = useState<string | null>(null);
  const highlightTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(highlightTimer.current), []);

  const messagesRef = useRef(props.onMessages);
  messagesRef.current = props.onMessages;
  useEffect(() => messagesRef.current?.(c.messages), [c.messages]);

  const pinnedRef = useRef(props.onPinned);
  pinnedRef.current = props.onPinned;
  useEffect(() => pinnedRef.current?.(c.pinned, { jump: (id) => actions.jump(id), unpin: (m) => void c.togglePin(m, false) }), [c.pinned]);

  // Looked up on a user's action only: no index of thousands of messages is rebuilt at every new one.
  const loadedRef = useRef(c.messages);
  loadedRef.current = c.messages;
  const byId = useRef({ get: (id: string) => loadedRef.current.find((m) => m.id === id), has: (id: string) => loadedRef.current.some((m) => m.id === id) });

  const showFound = useCallback(
    (id: string): boolean => {
      const row = scroll.list.current?.querySelector(`[data-message-id="${CSS.escape(id)}"]`);
      if (!row) return false;
      row.scrollIntoView({ block: 'center', behavior: 'smooth' });
      setHighlight(id);
      clearTimeout(highlightTimer.current);
      highlightTimer.current = setTimeout(() => setHighlight(null), HIGHLIGHT_MS);
      return true;
    },
    [scroll.list],
  );

  // A jump waits for older pages or rows not drawn yet; each change of the list looks for the target again.
  useEffect(() => {
    if (!c.jumpTarget || !byId.current.has(c.jumpTarget)) return;
    drawnRef.current.drawDownTo(c.jumpTarget);
    if (showFound(c.jumpTarget)) c.setJumpTarget(null);
  }, [drawn.rows, c.jumpTarget]);

  const nameRef = useRef(nameOf);
  nameRef.current = nameOf;
  const actions: RowActions = useMemo(
    () => ({
      openMenu: (id, x, y) => setMenu({ id, x, y }),
      reply: (id) => {
        const m = byId.current.get(id);
        if (m) composer.startReply(m);
      },
      jump: (id) => {
        if (!showFound(id)) c.setJumpTarget(id);
      },
      retry: (id) => {
        const m = byId.current.get(id);
        if (m) c.retry(m);
      },
      toggleReaction: (id, emoji) => {
        const m = byId.current.get(id);
        if (m) void react(m, emoji);
      },
      nameOfSender: (m) => nameRef.current(m.sender ?? { id: m.senderId }),
      quote: adapter.traits?.quote ?? quoteText,
      deliveredMark: adapter.traits?.deliveredMark ?? true,
    }),
    [],
  );

  async function react(m: M, emoji: string) {
    setMenu(null);
    if (!adapter.isConnected()) {
      adapter.alert(OFFLINE);
      return;
    }
    const r = await adapter.react(m, emoji);
    if (r.ok) c.reacted(m.id, r.value);
    else adapter.alert(r.message);
  }

  async function remove(m: M) {
    setMenu(null);
    if (!(await adapter.ask(adapter.texts?.deleteQuestion ?? 'Удалить это сообщение для всех?'))) return;
    const r = await adapter.remove(m);
    if (!r.ok) {
      adapter.alert(r.message);
      return;
    }
    c.removed(r.value);
    composer.forget(r.value);
  }

  // The mention map changes only when a new name appears, so a new message does not redraw every row; the loaded
  // messages' senders are gathered once per change of the list, not at every render.
  const sendersRef = useRef<SenderNames | null>(null);
  const senders = useMemo(() => (sendersRef.current = loadedSenders(c.messages, sendersRef.current)).names, [c.messages]);
  const mentionMap = conversationMentions([adapter.me, ...knownUsers]);
  for (const [id, u] of senders) if (!mentionMap.has(id)) mentionMap.set(id, u);
  const mentionKey = [...mentionMap].map(([id, u]) => `${id}\u0001${u.username}\u0001${u.displayName ?? ''}`).join('\u0002');
  const mentions = useMemo(() => mentionMap, [mentionKey]);

  const menuMessage = menu ? byId.current.get(menu.id) : undefined;
  const blocks = useRowBlocks(drawn.rows);
  const today = dayKey(new Date());

  return (
    <div class="conversation">
      {header}
      {searchOpen && (
        <HistorySearch<M>
          partnerName={partnerName}
          raw={searchRaw}
          setRaw={setSearchRaw}
          query={searchQuery}
          messages={search.messages}
          scanning={search.scanning}
          count={search.count}
          error={search.error}
          retry={search.retry}
          encrypted={Boolean(props.search?.encrypted)}
          nameOfSender={(m) => actions.nameOfSender(m)}
          onClose={() => props.search?.onClose()}
          onChoose={(m) => {
            props.search?.onClose();
            actions.jump(m.id);
          }}
        />
      )}
      <div class="conversation__body">
        <div class="conversation__list" ref={scroll.list} onScroll={scroll.onScroll} data-testid="message-list">
          {c.olderLoading && <div class="centered-note conversation__older-note">Загрузка старых сообщений…</div>}
          {c.initialLoading && <div class="centered-note">{adapter.texts?.loading ?? 'Загрузка переписки…'}</div>}
          {c.historyError && (
            <div class="form-error" role="alert">
              {c.historyError}
            </div>
          )}
          {!c.initialLoading && !c.historyError && c.messages.length === 0 && <div class="empty-note">{emptyText}</div>}
          {blocks.map((b) => (
            <RowBlockView<M>
              key={b.key}
              rows={b.rows}
              before={b.before}
              today={today}
              myId={adapter.me.id}
              highlight={highlight !== null && b.rows.some((m) => m.id === highlight) ? highlight : null}
              searchMark={marked}
              mentions={mentions}
              token={token}
              resolveUrl={props.resolveUrl}
              actions={actions}
              renderSender={props.renderSender}
            />
          ))}
        </div>
        {c.peerTyping && (
          <div class="conversation__typing" data-testid="typing-line">
            {partnerName} печатает…
          </div>
        )}
        {c.sendError && (
          <div class="form-error conversation__error" role="alert">
            {c.sendError}
          </div>
        )}
        {scroll.away && (
          <button type="button" class="scroll-down" aria-label="Прокрутить вниз" onClick={scroll.scrollDown}>
            Вниз
            {scroll.unseen > 0 && <span class="badge">{unseenLabel(scroll.unseen)}</span>}
          </button>
        )}
      </div>
      <Composer
        composer={composer}
        partnerName={partnerName}
        placeholder={props.placeholder}
        narrow={narrow}
        me={adapter.me}
        nameOf={nameOf}
        allowAttach={props.allowAttach !== false}
        encryptFiles={props.encryptFiles}
        onHold={() => narrow && scroll.holdAtEnd(SHORT_HOLD_MS)}
        layerAbove={menu !== null}
      />
      {menu && menuMessage && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          reactions={menuMessage.reactions ?? []}
          canEdit={menuMessage.senderId === adapter.me.id && Boolean(menuMessage.content) && !menuMessage.deletedAt}
          canDelete={menuMessage.senderId === adapter.me.id && !menuMessage.deletedAt}
          pinned={Boolean(menuMessage.pinned)}
          onReact={(emoji) => void react(menuMessage, emoji)}
          onReply={() => {
            setMenu(null);
            composer.startReply(menuMessage);
          }}
          onEdit={() => {
            setMenu(null);
            composer.startEdit(menuMessage);
          }}
          onPin={() => {
            setMenu(null);
            void c.togglePin(menuMessage);
          }}
          onDelete={() => void remove(menuMessage)}
          onClose={() => setMenu(null)}
        />
      )}
    </div>
  );
}
