import type { Catalogue } from '../../core/api/catalogue';
import type { DirectMessage, Reaction, User } from '../../core/api/records';
import type { Envelope } from '../../core/envelope/envelope';
import type { ClientStore } from '../../core/store/clientStore';
import type { UploadDescriptor } from '../../core/transport/transport';
import type { ConversationAdapter, ConversationEvents, FetchedPart } from '../view/adapter';
import { replySnapshot, withDelivery, type OutgoingMessage } from '../view/messageRules';
import { PAGE_SIZE } from '../view/useConversation';

type Obj = Record<string, unknown>;

/** Sealed messages opened in one go when a page is opened a slice at a time: about a millisecond of work. */
const OPEN_SLICE = 20;

/** Resolves in a task of its own, after whatever the thread already had waiting (a response, a frame). */
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
const isObj = (v: unknown): v is Obj => v !== null && typeof v === 'object' && !Array.isArray(v);

export interface DirectAdapterDeps {
  me: User;
  /** The peer as currently known; read at every send, so a later-loaded name is used. */
  peer: () => User;
  store: Pick<
    ClientStore,
    | 'sendDm'
    | 'editDm'
    | 'deleteDm'
    | 'toggleDmReaction'
    | 'markDmRead'
    | 'setActiveDm'
    | 'notifyDmTyping'
    | 'subscribe'
    | 'connected'
  >;
  api: Pick<Catalogue, 'getDmMessages' | 'getPinnedDms' | 'togglePinDm'>;
  token: string;
  envelope: Pick<Envelope, 'openMessages'>;
  ask: (question: string) => Promise<boolean>;
  alert: (text: string) => void;
  /** Told the peer as a message of theirs in an opened page names them (it names the peer when nothing else does). */
  sawPeer?: (peer: User) => void;
}

/** The direct conversation with one peer: encrypted history and the `dm_` events of that pair only. */
export function directAdapter(peerId: string, deps: DirectAdapterDeps): ConversationAdapter<DirectMessage> {
  const { me, store, api, token, envelope } = deps;
  const open = (list: DirectMessage[]) => envelope.openMessages(peerId, list);
  const otherParty = (m: DirectMessage) => (m.senderId === me.id ? m.recipientId : m.senderId);

  async function fetchPage(before: string | null, limit = PAGE_SIZE): Promise<FetchedPart<DirectMessage>> {
    const page = await api.getDmMessages(peerId, limit, before ?? undefined, token);
    const list = Array.isArray(page.messages) ? page.messages : [];
    const delivered = (opened: DirectMessage[]) => {
      const sender = deps.sawPeer && opened.find((m) => m.senderId === peerId)?.sender;
      if (sender) deps.sawPeer!(sender);
      return withDelivery(opened, me.id, page.peerReadAt ?? null);
    };
    return {
      hasMore: Boolean(page.hasMore) && Boolean(page.nextCursor),
      nextCursor: page.nextCursor || null,
      size: list.length,
      open: async () => delivered(await open(list)),
      openRange: async (from, to) => delivered(await open(list.slice(from, to))),
      async openInSlices() {
        const opened: DirectMessage[] = [];
        for (let i = 0; i < list.length; i += OPEN_SLICE) {
          // The first slice waits too: a scan asks for the next page in the same task that took this one in, and
          // that request should be on its way before any envelope of this page takes the thread.
          await nextTask();
          opened.push(...(await open(list.slice(i, i + OPEN_SLICE))));
        }
        return delivered(opened);
      },
    };
  }

  return {
    me,
    fetchPage,
    async loadPage(before, limit) {
      const part = await fetchPage(before, limit);
      return { messages: await part.open(), hasMore: part.hasMore, nextCursor: part.nextCursor };
    },
    async loadPinned() {
      return open(await api.getPinnedDms(peerId, token));
    },
    newClientId: () => `dm:${crypto.randomUUID()}`,
    localCopy(out: OutgoingMessage, clientId: string): DirectMessage {
      const peer = deps.peer();
      return {
        id: `pending:${clientId}`,
        clientId,
        senderId: me.id,
        recipientId: peer.id,
        sender: me,
        recipient: peer,
        content: out.text.trim(),
        createdAt: new Date().toISOString(),
        replyToId: out.replyTo?.id ?? null,
        replyTo: out.replyTo ? replySnapshot(out.replyTo) : null,
        attachmentUrl: out.attachment?.url ?? null,
        attachmentName: out.attachment?.name ?? null,
        attachmentType: out.attachment?.type ?? null,
        attachmentSize: out.attachment?.size ?? null,
        fileKey: out.fileKey ?? undefined,
        reactions: [],
        delivery: 'sending',
      };
    },
    send(out, clientId) {
      const attachment: UploadDescriptor | null = out.attachment;
      return store.sendDm(deps.peer(), out.text, attachment, out.fileKey, clientId, out.replyTo?.id ?? null);
    },
    edit: (m, text) => store.editDm(deps.peer(), m.id, text, m.fileKey ?? null),
    remove: (m) => store.deleteDm(deps.peer(), m.id),
    react: (m, emoji) => store.toggleDmReaction(m.id, emoji),
    async setPin(m, pinned) {
      const answer = await api.togglePinDm(m.id, pinned, token);
      return typeof answer?.pinned === 'boolean' ? answer.pinned : null;
    },
    enter: () => store.setActiveDm(peerId),
    leave: () => store.setActiveDm(null),
    markRead: () => store.markDmRead(peerId),
    notifyTyping: () => store.notifyDmTyping(peerId),
    isConnected: () => store.connected.value,
    listen(events: ConversationEvents<DirectMessage>) {
      // Envelopes open at different speeds; events still land in the order they arrived.
      let turn: Promise<unknown> = Promise.resolve();
      const inOrder = (work: () => Promise<void>) => {
        turn = turn.then(work).catch(() => undefined);
      };
      const ours = (p: unknown): p is DirectMessage =>
        isObj(p) && typeof p.id === 'string' && otherParty(p as unknown as DirectMessage) === peerId;
      const offs = [
        store.subscribe('dm_message', (p) => {
          if (!ours(p)) return;
          const m = { ...p, content: typeof p.content === 'string' ? p.content : '' };
          inOrder(async () => events.message((await open([m]))[0]!));
        }),
        store.subscribe('dm_message_updated', (p) => {
          if (!ours(p)) return;
          const m = { ...p, content: typeof p.content === 'string' ? p.content : '' };
          inOrder(async () => events.updated((await open([m]))[0]!));
        }),
        store.subscribe('dm_reactions_updated', (p) => {
          if (!isObj(p) || typeof p.messageId !== 'string' || !Array.isArray(p.reactions)) return;
          const { messageId, reactions } = p as { messageId: string; reactions: Reaction[] };
          inOrder(async () => events.reactions(messageId, reactions));
        }),
        store.subscribe('dm_typing', (p) => {
          if (isObj(p) && p.fromUserId === peerId) events.typing();
        }),
        store.subscribe('dm_read', (p) => {
          if (isObj(p) && p.byUserId === peerId && typeof p.at === 'string') {
            const at = p.at;
            inOrder(async () => events.read(at));
          }
        }),
        store.subscribe('dm_conversation_deleted', (p) => {
          if (isObj(p) && p.userId === peerId) inOrder(async () => events.cleared?.());
        }),
        store.subscribe('disconnect', () => events.disconnect()),
        store.subscribe('connect', () => events.connect()),
      ];
      return () => offs.forEach((off) => off());
    },
    ask: deps.ask,
    alert: deps.alert,
  };
}
