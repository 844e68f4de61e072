import { useState } from 'preact/hooks';
import { useShell } from '../core/appContext';
import { Avatar } from '../ui/Avatar';
import { callTime } from './callTime';
import type { VoiceController } from './voiceController';
import { useVoice } from './voiceContext';
import './calls.css';

/**
 * The smallest way to take part in calls and rooms: the incoming-call card, a bar for the running call or
 * voice room, and the short notice after a call. The full call screens replace it.
 */
export function CallStrip() {
  const v = useVoice();
  const incoming = v.incomingCall.value;
  return (
    <>
      {v.callPeer.value ? <CallBar v={v} /> : v.voiceChannelId.value ? <RoomBar v={v} /> : v.callNote.value ? <p class="call-note" role="status">{v.callNote.value}</p> : null}
      {incoming && <IncomingCard v={v} />}
    </>
  );
}

function IncomingCard({ v }: { v: VoiceController }) {
  const { store, resolveUrl } = useShell();
  const from = v.incomingCall.value!.from;
  const name = store.nameOf(from);
  return (
    <div class="call-incoming" role="dialog" aria-label="Входящий звонок" data-testid="incoming-call">
      <Avatar name={name} src={from.avatarUrl ? resolveUrl(from.avatarUrl) : null} size={72} />
      <span class="call-incoming__title">Входящий звонок</span>
      <b class="call-incoming__name">{name}</b>
      <div class="call-incoming__actions">
        <button type="button" class="btn btn--danger" onClick={() => v.declineCall()}>
           Отклонить
        </button>
        <button type="button" class="btn btn--primary" onClick={() => v.acceptCall()}>
           Принять
        </button>
      </div>
    </div>
  );
}

function MicButton({ v }: { v: VoiceController }) {
  if (v.micError.value) return null;
  return (
    <button type="button" class="btn btn--ghost" aria-pressed={v.muted.value} onClick={() => v.toggleMute()}>
      {v.muted.value ? 'Включить микрофон' : 'Выключить микрофон'}
    </button>
  );
}

function Participants({ v }: { v: VoiceController }) {
  const list = v.participants.value;
  if (list.length === 0) return null;
  return (
    <ul class="call-bar__people" aria-label="Участники">
      {list.map((p) => (
        <li
          key={p.identity}
          data-testid="call-participant"
          data-identity={p.identity}
          data-username={p.username}
          class={v.speaking.value.has(p.username) ? 'call-bar__person call-bar__person--speaking' : 'call-bar__person'}
        >
          {p.isLocal ? 'Вы' : p.name}
          {p.micMuted && ' 🔇'}
        </li>
      ))}
    </ul>
  );
}

function CallBar({ v }: { v: VoiceController }) {
  const { store } = useShell();
  const [adding, setAdding] = useState(false);
  const peer = v.callPeer.value!;
  const count = v.participants.value.length;
  const title = count > 2 ? `Групповой звонок · ${count}` : store.nameOf(peer);
  const inCall = new Set(v.participants.value.map((p) => p.username));
  const candidates = store.friends.value.filter((f) => !inCall.has(f.username));
  return (
    <section class="call-bar" aria-label="Звонок" data-testid="call-bar" data-status={v.callStatus.value ?? ''} data-quality={v.quality.value ?? ''}>
      <div class="call-bar__main">
        <b class="call-bar__title">{title}</b>
        <span class="call-bar__sub">{v.callStatus.value === 'outgoing' ? 'Звоним…' : callTime(v.callSeconds.value)}</span>
      </div>
      <Participants v={v} />
      <div class="call-bar__actions">
        <MicButton v={v} />
        {v.callStatus.value === 'active' && (
          <button type="button" class="btn btn--ghost" aria-expanded={adding} onClick={() => setAdding((a) => !a)}>
            Добавить в звонок
          </button>
        )}
        <button type="button" class="btn btn--danger" onClick={() => v.hangUp()}>
          Завершить звонок
        </button>
      </div>
      {adding && (
        <ul class="call-bar__add" aria-label="Добавить в звонок">
          {candidates.length === 0 && <li>Все друзья уже в звонке или их пока нет</li>}
          {candidates.map((f) => (
            <li key={f.id}>
              <button
                type="button"
                class="btn btn--ghost"
                onClick={() => {
                  v.inviteToCall(f);
                  setAdding(false);
                }}
              >
                {store.nameOf(f)}
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function RoomBar({ v }: { v: VoiceController }) {
  return (
    <section class="call-bar" aria-label="Голосовая комната" data-testid="room-bar" data-quality={v.quality.value ?? ''}>
      <div class="call-bar__main">
        <b class="call-bar__title">{v.micError.value ? 'Нет микрофона' : 'Голос подключён'}</b>
        <span class="call-bar__sub">{v.voiceLabel.value}</span>
      </div>
      <Participants v={v} />
      <div class="call-bar__actions">
        <MicButton v={v} />
        <button type="button" class="btn btn--ghost" aria-pressed={v.deafened.value} onClick={() => v.toggleDeafen()}>
          {v.deafened.value ? 'Включить звук' : 'Заглушить звук'}
        </button>
        <button type="button" class="btn btn--danger" onClick={() => v.leave()}>
          Отключиться от голоса
        </button>
      </div>
    </section>
  );
}
