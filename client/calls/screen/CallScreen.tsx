import { useEffect, useState } from 'preact/hooks';
import { useShell } from '../../core/appContext';
import { attachmentLabel } from '../../ui/attachmentLabel';
import { Avatar } from '../../ui/Avatar';
import { Icon } from '../../ui/icons/Icon';
import { Modal } from '../../ui/Modal';
import { useMediaQuery, useNarrow } from '../../ui/useMediaQuery';
import { callTime } from '../callTime';
import { useVoice } from '../voiceContext';
import { CallControls } from './CallControls';
import { CallParams, SignalIcon } from './CallParams';
import { CallStage } from './CallStage';
import { DevicePicker } from './DeviceMenu';
import { buildTiles, callBadge, qualityView } from './callLayout';
import { useDevices } from './useDevices';
import { UserAudioMenu, useAudioMenu } from './UserAudioMenu';
import { AddToCallDialog } from './AddToCallDialog';

/** The full call screen, over everything while a call is expanded. */
export function CallScreen() {
  const v = useVoice();
  const peer = v.callPeer.value;
  const shown = !!peer && v.callExpanded.value;
  const devices = useDevices(!!peer);
  if (!shown) return null;
  return <CallScreenBody devices={devices} />;
}

function CallScreenBody({ devices }: { devices: ReturnType<typeof useDevices> }) {
  const { store, router, resolveUrl } = useShell();
  const v = useVoice();
  const narrow = useNarrow();
  const peer = v.callPeer.value!;
  const me = store.user;
  const [focus, setFocus] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const audioMenu = useAudioMenu();
  const tiles = buildTiles(
    v.participants.value,
    { name: store.nameOf(me), avatarUrl: me.avatarUrl ?? null, username: me.username, muted: v.muted.value },
    { name: store.nameOf(peer), avatarUrl: peer.avatarUrl ?? null },
  );
  const active = v.callStatus.value === 'active';
  const peerName = store.nameOf(peer);
  const peerOnline = store.onlineIds.value.has(peer.id);
  const goTo = (path: string) => {
    v.setCallExpanded(false);
    router.navigate(path);
  };
  const common = {
    peerName,
    peerAvatar: peer.avatarUrl ? resolveUrl(peer.avatarUrl) : null,
    peerOnline,
    badge: callBadge(tiles.length),
    status: active ? 'Созвон идёт' : 'Звоним…',
    timer: active ? callTime(v.callSeconds.value) : '',
    stage: <CallStage tiles={tiles} narrow={narrow} focus={focus} setFocus={setFocus} onAudioMenu={audioMenu.openAt} />,
    controls: <CallControls narrow={narrow} devices={devices} onChat={() => goTo(`/messages/${peer.id}`)} />,
  };
  return (
    <section
      class={narrow ? 'call-screen call-screen--narrow' : 'call-screen'}
      aria-label="Звонок"
      data-testid="call-screen"
      data-status={v.callStatus.value ?? ''}
      data-quality={v.quality.value ?? ''}
    >
      {narrow ? (
        <NarrowCall {...common} devices={devices} onMessages={() => goTo('/messages')} onChat={() => goTo(`/messages/${peer.id}`)} />
      ) : (
        <WideCall {...common} devices={devices} onChat={() => goTo(`/messages/${peer.id}`)} onAdd={() => setAdding(true)} onOpen={goTo} onAudioMenu={audioMenu.openAt} />
      )}
      {adding && <AddToCallDialog onClose={() => setAdding(false)} />}
      {audioMenu.target && <UserAudioMenu target={audioMenu.target} onClose={audioMenu.close} />}
    </section>
  );
}

interface LayoutProps {
  peerName: string;
  peerAvatar: string | null;
  peerOnline: boolean;
  badge: string;
  status: string;
  timer: string;
  stage: preact.JSX.Element;
  controls: preact.JSX.Element;
  devices: ReturnType<typeof useDevices>;
}

function NarrowCall({ onMessages, onChat, ...p }: LayoutProps & { onMessages: () => void; onChat: () => void }) {
  const v = useVoice();
  const [sheet, setSheet] = useState(false);
  const [quick, setQuick] = useState(true);
  return (
    <>
      <header class="call-head call-head--narrow">
        <button type="button" class="btn btn--ghost" onClick={onMessages}>
          ‹ Сообщения
        </button>
        <Avatar name={p.peerName} src={p.peerAvatar} size={34} online={p.peerOnline} />
        <div class="call-head__text">
          <span class="call-badge">{p.badge}</span>
          <span class="call-head__sub">{p.timer || p.status}</span>
        </div>
        <button type="button" class="btn btn--ghost" onClick={onChat}>
          Чат
        </button>
        <button type="button" class="btn btn--ghost" aria-label="Настройки звонка" title="Настройки звонка" onClick={() => setSheet(true)}>
          <Icon name="settings" size={18} />
        </button>
      </header>
      {p.stage}
      <section class="call-quick">
        <button type="button" class="call-quick__head" aria-expanded={quick} onClick={() => setQuick((q) => !q)}>
          Быстрые действия
        </button>
        {quick && (
          <button type="button" class="btn btn--ghost call-quick__action" onClick={() => v.toggleScreen()}>
            {v.screenOn.value ? 'Остановить демонстрацию' : 'Выбрать окно для демонстрации'}
          </button>
        )}
      </section>
      {p.controls}
      {sheet && (
        <Modal title="Устройства" onClose={() => setSheet(false)} back>
          <DevicePicker kind="mic" label="Микрофон" devices={p.devices.mics} chosenId={v.micId.value} onChoose={(id) => v.setMicId(id)} />
          <DevicePicker kind="speaker" label="Динамик" devices={p.devices.speakers} chosenId={v.spkId.value} onChoose={(id) => v.setSpkId(id)} />
          <DevicePicker kind="camera" label="Камера" devices={p.devices.cameras} chosenId={v.camId.value} onChoose={(id) => v.setCamId(id)} />
        </Modal>
      )}
    </>
  );
}

const DRAWER_QUERY = '(max-width: 900px)';

function WideCall({
  onChat,
  onAdd,
  onOpen,
  onAudioMenu,
  ...p
}: LayoutProps & { onChat: () => void; onAdd: () => void; onOpen: (path: string) => void; onAudioMenu: (e: MouseEvent, username: string, name: string) => void }) {
  const v = useVoice();
  const drawerWidth = useMediaQuery(DRAWER_QUERY);
  const [drawer, setDrawer] = useState(false);
  // The drawer belongs to narrow windows only: widening the window past it closes it.
  useEffect(() => {
    if (!drawerWidth) setDrawer(false);
  }, [drawerWidth]);
  const q = qualityView(v.quality.value);
  const params = <CallParams devices={p.devices} onAudioMenu={onAudioMenu} />;
  return (
    <div class="call-wide">
      <CallSideList onChat={onChat} onOpen={onOpen} />
      <div class="call-centre">
        <header class="call-head">
          <Avatar name={p.peerName} src={p.peerAvatar} size={40} online={p.peerOnline} />
          <div class="call-head__text">
            <b>{p.peerName}</b>
            <span class="call-head__sub">
              <span class="call-badge">{p.badge}</span> {p.status}
              {p.timer && (
                <>
                  {' '}
                  <span aria-hidden="true">•</span> {p.timer}
                </>
              )}{' '}
              <SignalIcon cls={q.cls} />
            </span>
          </div>
          <span class={q.cls === 'bad' ? 'call-pill call-pill--warn' : 'call-pill'}>{q.cls === 'bad' ? 'Связь слабая' : 'Связь хорошая'}</span>
          <button type="button" class="btn btn--ghost" onClick={onChat}>
            Чат
          </button>
          <button type="button" class="btn btn--ghost" onClick={onAdd}>
            Добавить в звонок
          </button>
          {drawerWidth && (
            <button type="button" class="btn btn--ghost" onClick={() => setDrawer(true)}>
              Параметры звонка
            </button>
          )}
        </header>
        {p.stage}
        {p.controls}
      </div>
      {!drawerWidth && (
        <aside class="call-params" aria-label="Параметры звонка">
          <h2 class="call-params__title">Параметры звонка</h2>
          {params}
        </aside>
      )}
      {drawer && (
        <div class="call-drawer__backdrop" onMouseDown={(e) => e.target === e.currentTarget && setDrawer(false)}>
          <aside class="call-drawer" role="dialog" aria-label="Параметры звонка">
            <header class="call-drawer__head">
              <h2 class="call-params__title">Параметры звонка</h2>
              <button type="button" class="modal__close" aria-label="Закрыть" title="Закрыть" onClick={() => setDrawer(false)}>
                ×
              </button>
            </header>
            {params}
          </aside>
        </div>
      )}
    </div>
  );
}

/** The wide layout's left column: back to the chat and the conversation list, each entry leaving the call screen. */
function CallSideList({ onChat, onOpen }: { onChat: () => void; onOpen: (path: string) => void }) {
  const { store, resolveUrl } = useShell();
  const v = useVoice();
  const peerId = v.callPeer.value?.id;
  return (
    <nav class="call-side" aria-label="Диалоги">
      <button type="button" class="btn btn--ghost call-side__back" onClick={onChat}>
         К диалогу
      </button>
      <ul class="call-side__list">
        {store.conversations.value.map((c) => {
          const name = store.nameOf(c.user);
          const line = c.user.id === peerId ? 'Личный звонок' : c.lastContent || attachmentLabel(c.lastAttachmentUrl, c.lastAttachmentName, c.lastAttachmentType) || '—';
          return (
            <li key={c.user.id}>
              <button type="button" class="call-side__row" onClick={() => onOpen(`/messages/${c.user.id}`)}>
                <Avatar name={name} src={c.user.avatarUrl ? resolveUrl(c.user.avatarUrl) : null} size={34} online={store.onlineIds.value.has(c.user.id)} />
                <span class="call-side__text">
                  <b>{name}</b>
                  <small>{line}</small>
                </span>
              </button>
            </li>
          );
        })}
      </ul>
    </nav>
  );
}
