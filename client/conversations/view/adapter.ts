import type { Reaction, User } from '../../core/api/records';
import type { Result } from '../../core/store/storeContext';
import type { ChatMessage, OutgoingMessage, QuotedMessage } from './messageRules';

export interface HistoryPart<M> {
  /** Oldest first, opened, with their delivery set. */
  messages: M[];
  hasMore: boolean;
  nextCursor: string | null;
}

/** A page as the service gave it: its cursor is known at once, its messages are opened on demand. */
export interface FetchedPart<M> {
  hasMore: boolean;
  nextCursor: string | null;
  /** How many messages the page holds. */
  size: number;
  /** The messages, oldest first, opened, with their delivery set. */
  open(): Promise<M[]>;
  /**
   * The same, opened a few at a time with the thread let go in between, so answers that arrive meanwhile (the next
   * page of a scan) are taken in at once rather than after the whole page. Absent where opening is instant.
   */
  openInSlices?(): Promise<M[]>;
  /**
   * The messages from index `from` up to `to` (not included) of the page, opened, with their delivery set: the
   * newest screenful of a page can be shown before the rest of it is opened. Absent where opening is instant.
   */
  openRange?(from: number, to: number): Promise<M[]>;
}

/** A page that needs no opening (a conversation without end-to-end encryption). */
export function openedPart<M>(part: HistoryPart<M>): FetchedPart<M> {
  return { hasMore: part.hasMore, nextCursor: part.nextCursor, size: part.messages.length, open: async () => part.messages };
}

/** What the conversation hears, already filtered to this conversation and opened. */
export interface ConversationEvents<M> {
  message(m: M): void;
  updated(m: M): void;
  reactions(messageId: string, reactions: Reaction[]): void;
  typing(): void;
  read(at: string): void;
  connect(): void;
  disconnect(): void;
  /** The whole history is gone (the conversation was deleted, by either side). */
  cleared?(): void;
}

/**
 * One kind of conversation (a direct one, a group) as the shared conversation view uses it: where its history
 * comes from, how its messages go out, and which events belong to it.
 */
/** The wording that differs between kinds of conversation; each defaults to the direct conversation's. */
export interface ConversationTexts {
  loading: string;
  loadFailed: string;
  olderFailed: string;
  deleteQuestion: string;
}

/** Rules where a kind of conversation differs from the direct one; each defaults to the direct conversation's. */
export interface ConversationTraits {
  /** The line that stands for an answered message in a quote or the reply banner. */
  quote: (m: QuotedMessage) => string;
  /** Whether an own delivered message claims "Доставлено" (a group has no delivery beyond the service). */
  deliveredMark: boolean;
  /** Whether Enter sends on narrow screens too. */
  enterSendsWhenNarrow: boolean;
  /** The most characters the text field takes, or none. */
  maxLength: number | null;
}

export interface ConversationAdapter<M extends ChatMessage> {
  readonly me: User;
  readonly texts?: Partial<ConversationTexts>;
  readonly traits?: Partial<ConversationTraits>;
  /** One page of history older than the cursor (the newest page without one); `limit` defaults to the usual page. */
  loadPage(before: string | null, limit?: number): Promise<HistoryPart<M>>;
  /**
   * The same page before its messages are opened, where opening takes time (sealed messages); `loadPage` is this
   * page, opened. A scan through the whole history asks for the next page while the last one opens.
   */
  fetchPage?(before: string | null, limit?: number): Promise<FetchedPart<M>>;
  loadPinned(): Promise<M[]>;
  newClientId(): string;
  /** The pending copy shown while the message is on its way. */
  localCopy(out: OutgoingMessage, clientId: string): M;
  send(out: OutgoingMessage, clientId: string): Promise<Result<M>>;
  edit(m: M, text: string): Promise<Result<M>>;
  remove(m: M): Promise<Result<M>>;
  react(m: M, emoji: string): Promise<Result<Reaction[]>>;
  /**
   * Asks for the message to be pinned or not; the wanted value travels, so a repeat or a stale list cannot flip it.
   * Answers the new pinned value, or null when the service did not change it.
   */
  setPin(m: M, pinned: boolean): Promise<boolean | null>;
  /** Called when the screen opens and closes. */
  enter(): void;
  leave(): void;
  markRead(): void;
  notifyTyping(): void;
  isConnected(): boolean;
  listen(events: ConversationEvents<M>): () => void;
  /** Asks a yes/no question (a deletion). */
  ask(question: string): Promise<boolean>;
  /** Shows a failure the user must see (a deletion or a reaction that did not go through). */
  alert(text: string): void;
}
