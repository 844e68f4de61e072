import type { Catalogue } from '../../core/api/catalogue';
import type { GroupMessage, Reaction, User } from '../../core/api/records';
import type { ClientStore } from '../../core/store/clientStore';
import type { ConversationAdapter, ConversationEvents, ConversationTraits } from '../view/adapter';
import { groupQuoteText, replySnapshot, type OutgoingMessage } from '../view/messageRules';
import { PAGE_SIZE } from '../view/useConversation';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => v !== null && typeof v === 'object' && !Array.isArray(v);

export const GROUP_TEXTS = {
  loading: 'Загрузка чата…',
  loadFailed: 'Не удалось загрузить групповой чат',
  olderFailed: 'Не удалось загрузить старые сообщения',
  deleteQuestion: 'Удалить это сообщение для всех участников?',
};

export const GROUP_MESSAGE_MAX = 2000;

export const GROUP_TRAITS: ConversationTraits = {
  quote: groupQuoteText,
  deliveredMark: false,
  enterSendsWhenNarrow: true,
  maxLength: GROUP_MESSAGE_MAX,
};

export interface GroupAdapterDeps {
  me: User;
  store: Pick<
    ClientStore,
    | 'sendGroupDm'
    | 'editGroupDm'
    | 'deleteGroupDm'
    | 'toggleGroupDmReaction'
    | 'toggleGroupDmPin'
    | 'markGroupDmRead'
    | 'setActiveGroupDm'
    | 'subscribe'
    | 'connected'
  >;
  api: Pick<Catalogue, 'getGroupDmMessages'>;
  token: string;
  ask: (question: string) => Promise<boolean>;
  alert: (text: string) => void;
}

/** A group conversation: plain-text history and the `group_dm_` events of this group only. */
export function groupAdapter(groupId: string, deps: GroupAdapterDeps): ConversationAdapter<GroupMessage> {
  const { me, store, api, token } = deps;
  const ours = (p: unknown): p is GroupMessage => isObj(p) && typeof p.id === 'string' && p.groupId === groupId;
  const sent = (m: GroupMessage): GroupMessage => ({ ...m, content: typeof m.content === 'string' ? m.content : '', delivery: 'sent' });

  return {
    me,
    texts: GROUP_TEXTS,
    traits: GROUP_TRAITS,
    async loadPage(before) {
      const page = await api.getGroupDmMessages(groupId, PAGE_SIZE, before ?? undefined, token);
      const list = Array.isArray(page.messages) ? page.messages : [];
      return {
        messages: list.map(sent),
        hasMore: Boolean(page.hasMore) && Boolean(page.nextCursor),
        nextCursor: page.nextCursor || null,
      };
    },
    // A group keeps no list of pins; a pinned message carries its mark in the bubble.
    loadPinned: async () => [],
    newClientId: () => `groupdm:${crypto.randomUUID()}`,
    localCopy(out: OutgoingMessage, clientId: string): GroupMessage {
      return {
        id: `pending:${clientId}`,
        clientId,
        groupId,
        senderId: me.id,
        sender: me,
        content: out.text.trim(),
        createdAt: new Date().toISOString(),
        replyToId: out.replyTo?.id ?? null,
        replyTo: out.replyTo ? replySnapshot(out.replyTo) : null,
        attachmentUrl: out.attachment?.url ?? null,
        attachmentName: out.attachment?.name ?? null,
        attachmentType: out.attachment?.type ?? null,
        attachmentSize: out.attachment?.size ?? null,
        reactions: [],
        delivery: 'sending',
      };
    },
    send: (out, clientId) => store.sendGroupDm(groupId, out.text, out.attachment, clientId, out.replyTo?.id ?? null),
    edit: (m, text) => store.editGroupDm(m.id, text),
    remove: (m) => store.deleteGroupDm(m.id),
    react: (m, emoji) => store.toggleGroupDmReaction(m.id, emoji),
    async setPin(m, pinned) {
      if (!store.connected.value) {
        deps.alert('Нет соединения с сервером');
        return null;
      }
      const r = await store.toggleGroupDmPin(m.id, pinned);
      if (!r.ok) {
        deps.alert(r.message);
        return null;
      }
      return Boolean(r.value.pinned);
    },
    enter: () => store.setActiveGroupDm(groupId),
    leave: () => store.setActiveGroupDm(null),
    markRead: () => store.markGroupDmRead(groupId),
    // Groups have no typing notices.
    notifyTyping: () => undefined,
    isConnected: () => store.connected.value,
    listen(events: ConversationEvents<GroupMessage>) {
      const offs = [
        store.subscribe('group_dm_message', (p) => {
          if (ours(p)) events.message(sent(p));
        }),
        store.subscribe('group_dm_message_updated', (p) => {
          if (ours(p)) events.updated(sent(p));
        }),
        store.subscribe('group_dm_reactions_updated', (p) => {
          if (!isObj(p) || typeof p.messageId !== 'string' || !Array.isArray(p.reactions)) return;
          events.reactions(p.messageId, p.reactions as Reaction[]);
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
