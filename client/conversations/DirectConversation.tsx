import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { DirectMessage, User } from '../core/api/records';
import type { EncryptionStatus } from '../core/envelope/status';
import { STATUS_TEXTS } from '../core/envelope/texts';
import { useShell } from '../core/shell/context';
import { Avatar } from '../ui/Avatar';
import { requestConfirmation, showAlert } from '../ui/confirmService';
import { Icon } from '../ui/icons/Icon';
import { useMediaQuery } from '../ui/useMediaQuery';
import { attachFile } from './attachments/attachFile';
import { directAdapter } from './direct/directAdapter';
import { SideNav } from './list/SideNav';
import { ConversationView } from './view/ConversationView';
import './DirectConversation.css';

/** The peer as the screen knows it: a friend, the list's row, a loaded message's sender, or a placeholder. */
export function resolvePeer(peerId: string, friends: User[], rows: Array<{ user?: User }>, messages: DirectMessage[]): User {
  return (
    friends.find((f) => f.id === peerId) ??
    rows.find((c) => c.user?.id === peerId)?.user ??
    messages.find((m) => m.senderId === peerId)?.sender ?? { id: peerId, username: 'Пользователь' }
  );
}

/** One direct conversation: the shared conversation view with the peer's header and end-to-end encryption. */
export function DirectConversation({ peerId }: { peerId: string }) {
  const { gate, store, api, token, resolveUrl, envelope, router } = useShell();
  const me = gate.user.value!;
  const narrow = useMediaQuery('(max-width: 768px)');
  const [status, setStatus] = useState<EncryptionStatus>('peer-not-ready');
  const [seenSender, setSeenSender] = useState<User | null>(null);

  const peer = resolvePeer(peerId, store.friends.value, store.conversations.value, seenSender ? [{ senderId: peerId, sender: seenSender } as DirectMessage] : []);
  const peerRef = useRef(peer);
  peerRef.current = peer;

  const adapter = useMemo(() => {
    const base = directAdapter(peerId, {
      me,
      peer: () => peerRef.current,
      store,
      api,
      token,
      envelope,
      upload: (file) =>
        attachFile(file, {
          upload: (f) => api.uploadFile(f, token),
          encrypted: async () => (await envelope.status(peerId)) === 'active',
        }),
      ask: (q) => requestConfirmation(q, { confirmLabel: 'Удалить', danger: true }),
      alert: showAlert,
    });
    // A sender seen in the history names the peer when nothing else does.
    const loadPage: typeof base.loadPage = async (before) => {
      const page = await base.loadPage(before);
      const sender = page.messages.find((m) => m.senderId === peerId)?.sender;
      if (sender) setSeenSender(sender);
      return page;
    };
    return { ...base, loadPage };
  }, [peerId, store, token]);

  // Recomputed when the peer changes and whenever the number of loaded messages changes.
  const [count, setCount] = useState(0);
  useEffect(() => {
    let live = true;
    void envelope.status(peerId).then((s) => live && setStatus(s));
    return () => {
      live = false;
    };
  }, [peerId, count]);

  const name = store.nameOf(peer);
  const online = store.onlineIds.value.has(peerId);
  const statusLine = online ? store.statusOf(peerId) || 'в сети' : store.lastSeenLabel(peerId, peer.lastSeenAt);

  const header = (
    <header class="conversation__head">
      {narrow && (
        <button type="button" class="icon-button" aria-label="Назад" title="Назад" onClick={() => router.navigate('/messages')}>
          <Icon name="chevronRight" style={{ transform: 'rotate(180deg)' }} />
        </button>
      )}
      <Avatar name={name} src={peer.avatarUrl ? resolveUrl(peer.avatarUrl) : null} size={40} online={online} />
      <div class="conversation__who">
        <b data-testid="peer-name">{name}</b>
        <span>{statusLine}</span>
      </div>
      <span class={`lock lock--${status}`} title={STATUS_TEXTS[status]} aria-label={STATUS_TEXTS[status]} data-testid="e2e-status" data-status={status}>
        <Icon name="lock" size={18} />
      </span>
    </header>
  );

  const view = (
    <ConversationView<DirectMessage>
      adapter={adapter}
      header={header}
      partnerName={name}
      nameOf={(u) => (u?.id === me.id ? store.nameOf(me) : u ? store.nameOf(u as User) : '')}
      knownUsers={[peer, ...store.friends.value]}
      token={token}
      emptyText={`Начните переписку с ${name} 👋`}
      onCount={setCount}
    />
  );
  if (narrow) return <div class="conversation-page conversation-page--narrow">{view}</div>;
  return (
    <div class="conversation-page">
      <aside class="conversation-page__nav">
        <SideNav activeTab="all" />
      </aside>
      <main class="conversation-page__main">{view}</main>
    </div>
  );
}
