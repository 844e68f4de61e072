import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { Reaction } from '../../core/api/records';
import { afterNextPaint, holdIdleWork } from '../../core/platform/idle';
import type { ConversationAdapter, HistoryPart } from './adapter';
import { firstScreenRows } from './useRowWindow';
import {
  applyUpdate,
  firstPageWith,
  isPending,
  mergeMessage,
  pinnedAfterUpdate,
  prependOlder,
  replaceById,
  replySnapshot,
  resyncWith,
  setReactions,
  markReadUpTo,
  type ChatMessage,
  type OutgoingMessage,
} from './messageRules';

export const PAGE_SIZE = 50;
export const TYPING_SHOWN_MS = 4000;
/** Work held back for the frame that shows new rows (the rest of a first page, a read mark) waits at most this long. */
const FRAME_AT_LATEST_MS = 100;

export const HISTORY_TEXTS = {
  first: 'Не удалось загрузить переписку',
  older: 'Не удалось загрузить более ранние сообщения',
};

/**
 * How the list changed last, so the scroll rules know whether older history went in front; `rest` is the rest of
 * the first page put in front of its newest screenful, which the reader has not scrolled up for.
 */
export type ListChange = 'initial' | 'rest' | 'older' | 'other';

/**
 * The history of one open conversation and everything that changes it: paging, sending with pending copies,
 * live events, the resync after a reconnection, edits, deletions, reactions and pins. The screen is rebuilt for
 * another conversation, so nothing here has to survive a change of peer.
 */
export function useConversation<M extends ChatMessage>(adapter: ConversationAdapter<M>) {
  const [messages, setMessagesState] = useState<M[]>([]);
  const [initialLoading, setInitialLoading] = useState(true);
  const [olderLoading, setOlderLoading] = useState(false);
  const [hasMore, setHasMore] = useState(false);
  const [historyError, setHistoryError] = useState('');
  const [pinned, setPinned] = useState<M[]>([]);
  const [peerTyping, setPeerTyping] = useState(false);
  const [jumpTarget, setJumpTarget] = useState<string | null>(null);
  const [lastChange, setLastChange] = useState<ListChange>('initial');
  /** Why the last send failed, as the service or the store put it; the next successful send clears it. */
  const [sendError, setSendError] = useState('');

  const current = useRef<M[]>([]);
  const cursor = useRef<string | null>(null);
  const more = useRef(false);
  const olderBusy = useRef(false);
  const loaded = useRef(false);
  const live = useRef(true);
  /** While a whole-history scan runs, older pages are not loaded by scrolling. */
  const scanning = useRef(0);
  /** Lets a reaction update reach an open context menu. */
  const reactionListener = useRef<((messageId: string, reactions: Reaction[]) => void) | null>(null);
  /** Edit and reply targets follow updates of their message; the composer registers here. */
  const targetListener = useRef<((m: M) => void) | null>(null);

  const setMessages = useCallback((change: (list: M[]) => M[], kind: ListChange = 'other') => {
    const next = change(current.current);
    if (next === current.current) return;
    current.current = next;
    setLastChange(kind);
    setMessagesState(next);
  }, []);

  const refreshPinned = useCallback(async () => {
    try {
      const list = await adapter.loadPinned();
      if (live.current) setPinned(list);
    } catch {
      if (live.current) setPinned([]);
    }
  }, [adapter]);

  const loadOlder = useCallback(async (): Promise<boolean> => {
    if (!loaded.current || scanning.current > 0 || olderBusy.current || !more.current || !cursor.current) return false;
    olderBusy.current = true;
    setOlderLoading(true);
    try {
      const page = await adapter.loadPage(cursor.current);
      if (!live.current) return false;
      setMessages((list) => prependOlder(list, page.messages), 'older');
      more.current = page.hasMore;
      cursor.current = page.nextCursor;
      setHasMore(page.hasMore);
      setHistoryError('');
      return true;
    } catch {
      if (live.current) setHistoryError(adapter.texts?.olderFailed ?? HISTORY_TEXTS.older);
      return false;
    } finally {
      olderBusy.current = false;
      if (live.current) setOlderLoading(false);
    }
  }, [adapter, setMessages]);

  // The first page is asked for while the screen is first rendered: the rest of the screen is built and laid out
  // while the answer is on its way, instead of before the question.
  const firstPage = useRef<{ adapter: ConversationAdapter<M>; page: Promise<FirstPage<M>> } | null>(null);
  if (firstPage.current === null || firstPage.current.adapter !== adapter) {
    const page = askFirstPage(adapter, firstScreenRows());
    // Unhandled only if the screen goes before its effect takes it up; its failure is shown from there.
    page.catch(() => undefined);
    firstPage.current = { adapter, page };
  }

  // A layout effect: the first page is shown as soon as it is in, not a frame later after the empty screen has been
  // painted.
  useLayoutEffect(() => {
    live.current = true;
    // Background work waiting for an idle moment (previews, list refreshes) stays back until the first page is
    // on screen: the wait for the answer is idle time it would fill, and it would then stand before the rows.
    const releaseIdle = holdIdleWork();
    adapter.enter();
    adapter.markRead();
    const asked = firstPage.current?.adapter === adapter ? firstPage.current.page : askFirstPage(adapter, firstScreenRows());
    void (async () => {
      let older: FirstPage<M>['older'] = null;
      try {
        const first = await asked;
        if (!live.current) return;
        setMessages((list) => firstPageWith(list, first.page.messages), 'initial');
        more.current = first.page.hasMore;
        cursor.current = first.page.nextCursor;
        setHasMore(first.page.hasMore);
        older = first.older;
      } catch {
        if (live.current) {
          setMessages((list) => list, 'initial');
          setHistoryError(adapter.texts?.loadFailed ?? HISTORY_TEXTS.first);
        }
      } finally {
        if (live.current) setInitialLoading(false);
        // Released once the frame that shows the rows has been drawn.
        afterNextPaint(releaseIdle);
      }
      if (older && live.current) {
        // The rest of the first page is opened once the newest rows are on screen, and goes in front of them.
        // Older pages wait until it is in: the cursor points before the whole page.
        // A hidden window draws no frames: then the rest comes a moment later all the same.
        await new Promise<void>((drawn) => afterNextPaint(drawn, FRAME_AT_LATEST_MS));
        try {
          const rest = live.current ? await older() : [];
          if (live.current) setMessages((list) => prependOlder(list, rest), 'rest');
        } catch {
          if (live.current) setHistoryError(adapter.texts?.olderFailed ?? HISTORY_TEXTS.older);
        }
      }
      loaded.current = true;
    })();
    void refreshPinned();

    let sawDisconnect = false;
    let typingTimer: ReturnType<typeof setTimeout> | undefined;
    const off = adapter.listen({
      message(m) {
        setMessages((list) => mergeMessage(list, m));
        if (m.senderId !== adapter.me.id) {
          setPeerTyping(false);
          // The read mark is a request of its own: started in the same task it would stand between the message
          // and the frame that shows it. A hidden window draws no frame, and the screen still shows the message.
          afterNextPaint(() => adapter.markRead(), FRAME_AT_LATEST_MS);
        }
      },
      updated(m) {
        setMessages((list) => applyUpdate(list, m));
        setPinned((list) => pinnedAfterUpdate(list, m));
        targetListener.current?.(m);
      },
      reactions(messageId, reactions) {
        setMessages((list) => setReactions(list, messageId, reactions));
        setPinned((list) => setReactions(list, messageId, reactions));
        reactionListener.current?.(messageId, reactions);
      },
      typing() {
        setPeerTyping(true);
        clearTimeout(typingTimer);
        typingTimer = setTimeout(() => live.current && setPeerTyping(false), TYPING_SHOWN_MS);
      },
      read(at) {
        setMessages((list) => markReadUpTo(list, adapter.me.id, at));
      },
      disconnect() {
        sawDisconnect = true;
      },
      cleared() {
        // Nothing older is left to load either; a message written afterwards starts the history anew.
        more.current = false;
        cursor.current = null;
        setHasMore(false);
        setMessages(() => [], 'other');
        setPinned([]);
      },
      connect() {
        if (!sawDisconnect) return;
        sawDisconnect = false;
        void (async () => {
          try {
            const page = await adapter.loadPage(null);
            if (!live.current) return;
            setMessages((list) => resyncWith(list, page.messages));
            adapter.markRead();
          } catch {
            /* the next reconnection tries again */
          }
        })();
      },
    });
    return () => {
      live.current = false;
      releaseIdle();
      off();
      clearTimeout(typingTimer);
      adapter.leave();
    };
  }, [adapter]);

  /**
   * Sends one message: a pending copy at once, then the service's copy or the retry mark. Answers whether it went;
   * a caller with its own failure text (a voice message) asks for the send line to stay quiet.
   */
  const sendOne = useCallback(
    async (out: OutgoingMessage, retryClientId?: string, quiet = false): Promise<boolean> => {
      if (!out.text.trim() && !out.attachment) return false;
      const clientId = retryClientId ?? adapter.newClientId();
      setMessages((list) => {
        if (list.some((m) => m.clientId === clientId)) {
          return list.map((m) => (m.clientId === clientId ? { ...m, delivery: 'sending' as const } : m));
        }
        return [...list, adapter.localCopy(out, clientId)];
      });
      const result = await adapter.send(out, clientId);
      if (!live.current) return result.ok;
      if (result.ok) {
        setSendError('');
        setMessages((list) => mergeMessage(list, result.value));
      } else {
        if (!quiet) setSendError(result.message);
        setMessages((list) => list.map((m) => (m.clientId === clientId && isPending(m) ? { ...m, delivery: 'error' as const } : m)));
      }
      return result.ok;
    },
    [adapter, setMessages],
  );

  const retry = useCallback(
    (m: M) => {
      if (!m.clientId) return;
      const attachment =
        m.attachmentUrl && m.attachmentName && m.attachmentType && typeof m.attachmentSize === 'number'
          ? { url: m.attachmentUrl, name: m.attachmentName, type: m.attachmentType, size: m.attachmentSize }
          : null;
      const replyTo = m.replyToId ? (current.current.find((x) => x.id === m.replyToId) ?? replyStub(m)) : null;
      void sendOne({ text: m.content, replyTo, attachment, fileKey: m.fileKey ?? null }, m.clientId);
    },
    [sendOne],
  );

  const edited = useCallback(
    (m: M) => {
      setMessages((list) => replaceById(list, m));
      setPinned((list) => list.map((p) => (p.id === m.id ? { ...m, reactions: m.reactions ?? p.reactions } : p)));
    },
    [setMessages],
  );

  const removed = useCallback(
    (m: M) => {
      setMessages((list) => replaceById(list, m));
      setPinned((list) => list.filter((p) => p.id !== m.id));
    },
    [setMessages],
  );

  const reacted = useCallback(
    (messageId: string, reactions: Reaction[]) => {
      setMessages((list) => setReactions(list, messageId, reactions));
      setPinned((list) => setReactions(list, messageId, reactions));
    },
    [setMessages],
  );

  /** Pins or unpins; without a wanted value the message's own state is flipped. */
  const togglePin = useCallback(
    async (m: M, wanted: boolean = !m.pinned) => {
      try {
        const value = await adapter.setPin(m, wanted);
        if (!live.current || value === null) return;
        setMessages((list) => list.map((x) => (x.id === m.id ? { ...x, pinned: value } : x)));
        await refreshPinned();
      } catch {
        /* a pin that did not change shows nothing */
      }
    },
    [adapter, refreshPinned, setMessages],
  );

  /** The scan's hold on paging: the cursor to start from while the first load is done and older history remains. */
  /** Where older history would be read from: null before the first load is done or when none is left. */
  const olderCursor = useCallback((): string | null => (loaded.current && more.current ? cursor.current : null), []);

  const beginScan = useCallback((): string | null => {
    if (!loaded.current || !more.current || !cursor.current) return null;
    scanning.current++;
    return cursor.current;
  }, []);

  /** Ends a scan; a finished one puts the messages it read in front of the list, so the whole history is loaded. */
  const endScan = useCallback(
    (result: { messages: M[]; hasMore: boolean; nextCursor: string | null } | null) => {
      scanning.current--;
      if (!result || !live.current) return;
      setMessages((list) => prependOlder(list, result.messages), 'older');
      more.current = result.hasMore;
      cursor.current = result.nextCursor;
      setHasMore(result.hasMore);
    },
    [setMessages],
  );

  /** Loads older pages one after another until the message is loaded, none is left, or a load fails. */
  useEffect(() => {
    // A jump made before the rest of the first page is in waits for it: older pages cannot be asked for until then.
    if (!jumpTarget || initialLoading || olderLoading || !loaded.current) return;
    if (messages.some((m) => m.id === jumpTarget)) return;
    if (!more.current) {
      setJumpTarget(null);
      return;
    }
    void loadOlder().then((ok) => {
      if (!ok && live.current) setJumpTarget(null);
    });
  }, [jumpTarget, messages, initialLoading, olderLoading, loadOlder]);

  return {
    messages,
    initialLoading,
    olderLoading,
    hasMore,
    historyError,
    sendError,
    pinned,
    peerTyping,
    jumpTarget,
    setJumpTarget,
    lastChange,
    loadOlder,
    olderCursor,
    beginScan,
    endScan,
    sendOne,
    retry,
    edited,
    removed,
    reacted,
    togglePin,
    reactionListener,
    targetListener,
  };
}

/** A reply quote for a retry whose answered message is no longer loaded: only its id matters to the service. */
function replyStub<M extends ChatMessage>(m: M): M {
  const snap = m.replyTo ?? replySnapshot(m);
  return { ...m, id: m.replyToId!, content: snap.content, replyTo: null, replyToId: null };
}

/** The newest page, and where it is sealed and long, the way to open the rest of it once its newest rows show. */
interface FirstPage<M> {
  page: HistoryPart<M>;
  older: (() => Promise<M[]>) | null;
}

/**
 * Asks for the newest page. Where opening its messages takes time, only the newest `shown` are opened before the
 * page is handed over: the rows the view shows first do not wait for the envelopes of rows above the view.
 */
async function askFirstPage<M extends ChatMessage>(adapter: ConversationAdapter<M>, shown: number): Promise<FirstPage<M>> {
  if (!adapter.fetchPage) return { page: await adapter.loadPage(null), older: null };
  const part = await adapter.fetchPage(null);
  const { openRange, size } = part;
  const head = { hasMore: part.hasMore, nextCursor: part.nextCursor };
  if (!openRange || size <= shown) return { page: { ...head, messages: await part.open() }, older: null };
  const split = size - shown;
  return { page: { ...head, messages: await openRange(split, size) }, older: () => openRange(0, split) };
}

export type ConversationState<M extends ChatMessage> = ReturnType<typeof useConversation<M>>;
