import { useComputed, useSignal, type ReadonlySignal } from '@preact/signals';
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { PeerActionsMenu } from '../widgets/people/PeerActionsMenu';
import { ProfileAvatarButton, ProfileNameButton } from '../widgets/profile/ProfileAvatarButton';
import type { DirectMessage, User } from '../core/api/records';
import type { EncryptionStatus } from '../core/envelope/status';
import { STATUS_TEXTS } from '../core/envelope/texts';
import { useShell } from '../core/appContext';
import { requestConfirmation } from '../ui/confirmService';
import { Avatar } from '../ui/Avatar';
import { Icon } from '../ui/icons/Icon';
import { showAlert } from '../ui/promptService';
import { useNarrow } from '../ui/useMediaQuery';
// Attachments, the profile card and the materials panel plug in here (their own folders hold the logic).
import { useUploadQueue } from '../widgets/attachments';
import { directAdapter } from './direct/directAdapter';
import { MaterialsPanel, type MaterialsPanelProps } from './materials/MaterialsPanel';
import { loadWholeHistory, rememberedLoad } from './materials/wholeHistory';
import { SideNav } from './list/SideNav';
import { persistentStore } from '../core/platform/keyValueStore';
import { KEY_TEXTS } from './direct/keyTexts';
import { KeyChangeNotice, SafetyCode } from './direct/SafetyCode';
import { usePeerKey } from './direct/usePeerKey';
import { SEARCH_TEXTS } from './search/searchRules';
import { PeerInfoPanel } from './direct/PeerInfoPanel';
import { Modal } from '../ui/Modal';
import { ConversationView, type PinnedControls } from './view/ConversationView';
import { CallButton } from '../calls/CallButton';
import './DirectConversation.css';

/** The peer as the screen knows it: a friend, the list's row, a loaded message's sender, or a placeholder. */
export function resolvePeer(peerId: string, friends: User[], rows: Array<{ user?: User }>, messages: DirectMessage[]): User {
  return (
    friends.find((f) => f.id === peerId) ??
    rows.find((c) => c.user?.id === peerId)?.user ??
    messages.find((m) => m.senderId === peerId)?.sender ?? { id: peerId, username: 'Пользователь' }
  );
}

/** Whether two records of a user hold the same fields: a new message brings a fresh copy of the same peer. */
function samePeer(a: User, b: User): boolean {
  const ka = Object.keys(a) as Array<keyof User>;
  return ka.length === Object.keys(b).length && ka.every((k) => a[k] === b[k]);
}

/** The materials of the loaded messages: only this redraws as messages come, not the conversation around it. */
function LoadedMaterials({ loaded, ...props }: Omit<MaterialsPanelProps, 'messages'> & { loaded: ReadonlySignal<DirectMessage[]> }) {
  return <MaterialsPanel {...props} messages={loaded.value} />;
}

/** One direct conversation: the shared conversation view with the peer's header and end-to-end encryption. */
export function DirectConversation({ peerId }: { peerId: string }) {
  const { gate, store, api, token, resolveUrl, envelope, router } = useShell();
  const me = gate.user.value!;
  const narrow = useNarrow();
  const [status, setStatus] = useState<EncryptionStatus>('peer-not-ready');
  const seenSender = useSignal<User | null>(null);

  // Every new message puts a fresh copy of the peer at the top of the conversation list; the screen redraws only
  // when what it shows of the peer changed.
  const shownPeer = useRef<User | null>(null);
  const peerSignal = useComputed(() => {
    const sender = seenSender.value;
    const found = resolvePeer(peerId, store.friends.value, store.conversations.value, sender ? [{ senderId: peerId, sender } as DirectMessage] : []);
    const last = shownPeer.current;
    shownPeer.current = last && samePeer(last, found) ? last : found;
    return shownPeer.current;
  });
  const peer = peerSignal.value;
  const peerRef = useRef(peer);
  peerRef.current = peer;

  const adapter = useMemo(() => {
    return directAdapter(peerId, {
      me,
      peer: () => peerRef.current,
      store,
      api,
      token,
      envelope,
      ask: (q) => requestConfirmation(q, { confirmLabel: 'Удалить', danger: true }),
      alert: (text) => void showAlert(text),
      // A sender seen in the history names the peer when nothing else does.
      sawPeer: (sender) => (seenSender.value = sender),
    });
  }, [peerId, store, token]);

  const uploads = useUploadQueue(resolveUrl, token);
  // Fetched and opened once while this conversation stays open, however often the panel closes and opens.
  const wholeHistory = useMemo(
    () =>
      rememberedLoad(() =>
        loadWholeHistory(
          (before) => api.getDmMessages(peerId, 100, before, token),
          (page) => envelope.openMessages(peerId, page),
        ),
      ),
    [peerId, token],
  );
  const [materialsOpen, setMaterialsOpen] = useState(false);
  const [searchOpen, setSearchOpen] = useState(false);
  // A signal, not state: a new message redraws the materials panel (when it is open), not this whole screen.
  const loaded = useSignal<DirectMessage[]>([]);
  const setLoaded = useCallback((list: DirectMessage[]) => (loaded.value = list), [loaded]);
  const count = useComputed(() => loaded.value.length);
  const [pins, setPins] = useState<{ list: DirectMessage[]; controls: PinnedControls<DirectMessage> | null }>({ list: [], controls: null });
  // Recomputed when the peer changes and whenever the number of loaded messages changes.
  useEffect(() => {
    let live = true;
    const off = count.subscribe(() => void envelope.status(peerId).then((s) => live && setStatus(s)));
    return () => {
      live = false;
      off();
    };
  }, [peerId]);

  const peerKey = usePeerKey({ myId: me.id, peerId, token, keysOf: api.keysOf, store: persistentStore });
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
      {/* On a wide window the avatar and the name open the profile card; on a narrow one, the information sheet. */}
      {narrow ? (
        <button type="button" class="conversation__who-button" onClick={() => setMaterialsOpen(true)}>
          <Avatar name={name} src={peer.avatarUrl ? resolveUrl(peer.avatarUrl) : null} size={40} online={online} />
          <span class="conversation__who">
            <b data-testid="peer-name">{name}</b>
            <span>{statusLine}</span>
          </span>
        </button>
      ) : (
        <>
          <ProfileAvatarButton user={peer} size={40} online={online} />
          <div class="conversation__who">
            <ProfileNameButton user={peer}>
              <b data-testid="peer-name">{name}</b>
            </ProfileNameButton>
            <span>{statusLine}</span>
          </div>
        </>
      )}
      <span class={`lock lock--${status}`} role="img" title={STATUS_TEXTS[status]} aria-label={STATUS_TEXTS[status]} data-testid="e2e-status" data-status={status}>
        <Icon name="lock" size={18} />
      </span>
      {store.friends.value.some((f) => f.id === peerId) && <CallButton peer={peer} />}
      <button
        type="button"
        class={searchOpen ? 'conversation__materials-toggle conversation__materials-toggle--on' : 'conversation__materials-toggle'}
        aria-label={SEARCH_TEXTS.button}
        title={SEARCH_TEXTS.button}
        aria-pressed={searchOpen}
        onClick={() => setSearchOpen((o) => !o)}
      >
        <Icon name="search" size={18} />
      </button>
      <button
        type="button"
        class={materialsOpen ? 'conversation__materials-toggle conversation__materials-toggle--on' : 'conversation__materials-toggle'}
        aria-label={KEY_TEXTS.panel}
        title={KEY_TEXTS.panel}
        aria-pressed={materialsOpen}
        onClick={() => setMaterialsOpen((o) => !o)}
      >
        <Icon name="panel" size={18} />
      </button>
      <PeerActionsMenu peer={peer} />
    </header>
  );
  const info = (
    <PeerInfoPanel
      peer={peer}
      name={name}
      statusLine={statusLine}
      online={online}
      pinned={pins.list}
      nameOfSender={(m) => (m.senderId === me.id ? store.nameOf(me) : name)}
      onJump={(id) => {
        if (narrow) setMaterialsOpen(false);
        pins.controls?.jump(id);
      }}
      onUnpin={(m) => pins.controls?.unpin(m)}
    >
      <SafetyCode code={peerKey.code} verified={peerKey.verified} onVerify={peerKey.verify} />
      <LoadedMaterials
        conversationKey={`dm:${peerId}`}
        loaded={loaded}
        loadAll={wholeHistory}
        resolveUrl={resolveUrl}
      />
    </PeerInfoPanel>
  );

  const view = (
    <ConversationView<DirectMessage>
      adapter={adapter}
      header={
        <>
          {header}
          {peerKey.changed && <KeyChangeNotice name={name} onShowCode={() => setMaterialsOpen(true)} onAccept={peerKey.accept} />}
        </>
      }
      partnerName={name}
      nameOf={(u) => (u?.id === me.id ? store.nameOf(me) : u ? store.nameOf(u as User) : '')}
      knownUsers={[peer, ...store.friends.value]}
      token={token}
      resolveUrl={resolveUrl}
      uploads={uploads}
      encryptFiles={status === 'active'}
      voice
      emptyText={`Начните переписку с ${name} 👋`}
      onMessages={setLoaded}
      onPinned={(list, controls) => setPins({ list, controls })}
      search={{ open: searchOpen, onClose: () => setSearchOpen(false), encrypted: status === 'active' }}
    />
  );
  if (narrow) {
    return (
      <div class="conversation-page conversation-page--narrow">
        {view}
        {materialsOpen && (
          <Modal title={KEY_TEXTS.panel} onClose={() => setMaterialsOpen(false)} back>
            {info}
          </Modal>
        )}
      </div>
    );
  }
  return (
    <div class={materialsOpen ? 'conversation-page conversation-page--info' : 'conversation-page'}>
      <aside class="conversation-page__nav">
        <SideNav activeTab="all" />
      </aside>
      <main class="conversation-page__main">{view}</main>
      {materialsOpen && (
        <aside class="conversation-page__info" aria-label={KEY_TEXTS.panel}>
          {info}
        </aside>
      )}
    </div>
  );
}
