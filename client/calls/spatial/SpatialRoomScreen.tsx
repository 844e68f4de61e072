import { useState } from 'preact/hooks';
import type { User } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { Avatar } from '../../ui/Avatar';
import { Modal } from '../../ui/Modal';
import type { VoiceController } from '../voiceController';
import { SpatialFloor, type UserMenuHandler } from './SpatialFloor';
import { BAND_ORDER, BANDS, bandOf, distance, nearest, placeText, REACTION_CHOICES, stepZoom, ZOOM_MAX, ZOOM_MIN } from './spatialMath';
import type { SpatialPeer } from './spatialRoom';
import './spatial.css';

/** How many people one spatial room holds, as the room card shows it. */
export const SPATIAL_CAPACITY = 50;

const asUser = (p: SpatialPeer): User => ({ id: p.userId, username: p.username, displayName: p.name, avatarUrl: p.avatarUrl });

/** The spatial room on the community's voice page: the stage with the floor, the controls, and the side column. */
export function SpatialRoomScreen({ v, onUserMenu }: { v: VoiceController; onUserMenu?: UserMenuHandler }) {
  const [zoom, setZoom] = useState(1);
  const [showRadii, setShowRadii] = useState(true);
  const [settings, setSettings] = useState(false);
  const [choosing, setChoosing] = useState(false);
  const room = v.spatial;
  const me = room.myPos.value;
  const peers = [...room.peers.value.values()];

  return (
    <div class="spatial-room" data-testid="spatial-room">
      <div class="spatial-room__main">
        <SpatialFloor v={v} zoom={zoom} onZoom={setZoom} showRadii={showRadii} onUserMenu={onUserMenu} />
        <div class="spatial-bar">
          <span class="spatial-bar__pill" data-testid="spatial-place">
            <b>{placeText(me, peers)}</b>
            <span>Пространственная комната</span>
          </span>
          <div class="spatial-bar__controls">
            <button
              type="button"
              class={v.muted.value ? 'spatial-control spatial-control--off' : 'spatial-control'}
              title={v.muted.value ? 'Включить микрофон' : 'Выключить микрофон'}
              aria-pressed={v.muted.value}
              disabled={v.micError.value}
              onClick={() => v.toggleMute()}
            >
              Микрофон
            </button>
            <button
              type="button"
              class={v.cameraOn.value ? 'spatial-control spatial-control--on' : 'spatial-control'}
              title={v.cameraOn.value ? 'Выключить камеру' : 'Включить камеру'}
              aria-pressed={v.cameraOn.value}
              onClick={() => v.toggleCamera()}
            >
              Камера
            </button>
            <button
              type="button"
              class={v.screenOn.value ? 'spatial-control spatial-control--on' : 'spatial-control'}
              title={v.screenOn.value ? 'Остановить демонстрацию' : 'Демонстрация экрана'}
              aria-pressed={v.screenOn.value}
              onClick={() => v.toggleScreen()}
            >
              Демонстрация
            </button>
            <span class="spatial-bar__react">
              <button type="button" class="spatial-control" aria-expanded={choosing} onClick={() => setChoosing(!choosing)}>
                Реакция
              </button>
              {choosing && (
                <span class="spatial-reactions" role="group" aria-label="Реакции">
                  {REACTION_CHOICES.map((emoji) => (
                    <button
                      key={emoji}
                      type="button"
                      class="spatial-reactions__choice"
                      onClick={() => {
                        room.sendReaction(emoji);
                        setChoosing(false);
                      }}
                    >
                      {emoji}
                    </button>
                  ))}
                </span>
              )}
            </span>
            <button type="button" class="spatial-control spatial-control--leave" title="Выйти из комнаты" onClick={() => v.leave()}>
              Выйти
            </button>
          </div>
        </div>
      </div>
      <aside class="spatial-room__side">
        <NearbyList v={v} />
        <section class="spatial-card" aria-label="Комната">
          <h3 class="spatial-card__title">Комната</h3>
          <p class="spatial-card__row">
            <span>Участников в комнате</span>
            <b data-testid="spatial-count">
              {peers.length + 1} / {SPATIAL_CAPACITY}
            </b>
          </p>
          <p class="spatial-card__row">
            <span>Режим комнаты</span>
            <b>Пространственный звук</b>
          </p>
          <RadiiSwitch checked={showRadii} onChange={setShowRadii} />
          <button type="button" class="btn btn--ghost spatial-card__button" onClick={() => setSettings(true)}>
            Настройки комнаты
          </button>
        </section>
      </aside>
      {settings && (
        <Modal title="Настройки комнаты" onClose={() => setSettings(false)}>
          <div class="spatial-settings">
            <RadiiSwitch checked={showRadii} onChange={setShowRadii} />
            <div class="spatial-card__row">
              <span>Масштаб</span>
              <span class="spatial-settings__zoom">
                <button type="button" class="btn btn--ghost" aria-label="Отдалить" disabled={zoom <= ZOOM_MIN} onClick={() => setZoom(stepZoom(zoom, -1))}>
                  −
                </button>
                <b data-testid="spatial-zoom">{Math.round(zoom * 100)}%</b>
                <button type="button" class="btn btn--ghost" aria-label="Приблизить" disabled={zoom >= ZOOM_MAX} onClick={() => setZoom(stepZoom(zoom, 1))}>
                  +
                </button>
              </span>
            </div>
            <p class="spatial-card__row">
              <span>Режим звука</span>
              <b>Пространственный</b>
            </p>
            <button
              type="button"
              class="btn btn--ghost"
              onClick={() => {
                room.moveMe(0.5, 0.5);
                setSettings(false);
              }}
            >
              Вернуться в центр комнаты
            </button>
            <button
              type="button"
              class="btn btn--danger"
              onClick={() => {
                setSettings(false);
                v.leave();
              }}
            >
              Выйти из комнаты
            </button>
          </div>
        </Modal>
      )}
    </div>
  );
}

function RadiiSwitch({ checked, onChange }: { checked: boolean; onChange(v: boolean): void }) {
  const label = 'Показывать радиусы слышимости';
  return (
    <label class="settings-switch spatial-card__switch">
      <span class="settings-switch__label">{label}</span>
      <span class="switch">
        <input type="checkbox" role="switch" aria-label={label} checked={checked} onChange={(e) => onChange(e.currentTarget.checked)} />
        <span class="switch__track" />
      </span>
    </label>
  );
}

/** "Кто рядом": the others by band, nearest first. */
function NearbyList({ v }: { v: VoiceController }) {
  const { resolveUrl, openUserProfile } = useShell();
  const me = v.spatial.myPos.value;
  const sorted = nearest(me, [...v.spatial.peers.value.values()]);
  return (
    <section class="spatial-card" aria-label="Кто рядом" data-testid="spatial-nearby">
      <h3 class="spatial-card__title">Кто рядом</h3>
      {sorted.length === 0 && <p class="spatial-card__empty">Пока вы один в комнате. Позовите друзей</p>}
      {BAND_ORDER.map((band) => {
        const inBand = sorted.filter((p) => bandOf(distance(me, p)) === band);
        if (inBand.length === 0) return null;
        const b = BANDS[band];
        return (
          <div key={band} class="spatial-band">
            <h4 class="spatial-band__title">
              {b.heading} ({b.range})
            </h4>
            <ul class="spatial-band__list">
              {inBand.map((p) => (
                <li key={p.userId}>
                  <button type="button" class="spatial-band__row" onClick={() => openUserProfile(asUser(p))}>
                    <Avatar name={p.name} src={p.avatarUrl ? resolveUrl(p.avatarUrl) : null} size={28} />
                    <span class="spatial-band__name">{p.name}</span>
                    <span class="spatial-band__short">{b.short}</span>
                    <span class={`spatial-signal spatial-signal--${band}`} aria-hidden="true" />
                  </button>
                </li>
              ))}
            </ul>
          </div>
        );
      })}
    </section>
  );
}
