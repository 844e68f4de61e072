import { useEffect, useRef, useState } from 'preact/hooks';
import type { User } from '../../core/api/records';
import { useShell, type SettingsSection } from '../../core/appContext';
import { Modal } from '../../ui/Modal';
import { AccountSection } from './AccountSection';
import { NotificationsSection } from './NotificationsSection';
import { PrivacySection } from './PrivacySection';
import { ProfileSection } from './ProfileSection';
import { SECTIONS, sectionInfo, type SettingsMessage } from './sections';
import { UpdatesSection } from './UpdatesSection';
import { VoiceSection } from '../../calls/settings/VoiceSection';
import './settings.css';

export interface SettingsDialogProps {
  section?: SettingsSection;
  onClose: () => void;
}

/**
 * "Настройки": the section list beside the chosen section. Every section stays mounted while the dialog is
 * open, so typed fields survive a walk through the other sections.
 */
export function SettingsDialog({ section, onClose }: SettingsDialogProps) {
  const { gate, api, router } = useShell();
  const [current, setCurrent] = useState<SettingsSection>(sectionInfo(section).id);
  const [message, setMessage] = useState<SettingsMessage | null>(null);
  const [blocked, setBlocked] = useState<User[] | null>(null);
  const blocksRequested = useRef(false);
  // A dialog opened over the settings (crop, guest sign-out) takes Esc for itself.
  const [nested, setNested] = useState(false);
  const info = sectionInfo(current);

  useEffect(() => {
    if (current !== 'privacy' || blocksRequested.current) return;
    blocksRequested.current = true;
    api.listBlocks(gate.token.value).then(setBlocked, () => setBlocked([]));
  }, [current]);

  const close = () => onClose();
  const choose = (id: SettingsSection) => {
    setCurrent(id);
    setMessage(null);
  };
  const reportFor = (id: SettingsSection) => (text: string, ok: boolean) => setMessage({ section: id, text, ok });
  const shownMessage = message && message.section === current ? message : null;

  return (
    <Modal title="Настройки" width={720} onClose={() => !nested && close()}>
      <div class="settings">
        <nav class="settings__nav" aria-label="Разделы настроек">
          {SECTIONS.map((s) => (
            <button
              type="button"
              key={s.id}
              class={s.id === current ? 'settings__tab settings__tab--on' : 'settings__tab'}
              aria-current={s.id === current ? 'page' : undefined}
              onClick={() => choose(s.id)}
            >
              {s.label}
            </button>
          ))}
        </nav>
        <div class="settings__content">
          <h3 class="settings__heading">{info.label}</h3>
          <p class="settings__subtitle">{info.subtitle}</p>
          <div hidden={current !== 'profile'}>
            <ProfileSection report={reportFor('profile')} onNested={setNested} />
          </div>
          <div hidden={current !== 'voice'}>
            <VoiceSection active={current === 'voice'} />
          </div>
          <div hidden={current !== 'notifications'}>
            <NotificationsSection report={reportFor('notifications')} />
          </div>
          <div hidden={current !== 'privacy'}>
            <PrivacySection
              blocked={blocked}
              onUnblocked={(id) => setBlocked((list) => (list ? list.filter((u) => u.id !== id) : list))}
            />
          </div>
          <div hidden={current !== 'updates'}>
            <UpdatesSection />
          </div>
          <div hidden={current !== 'account'}>
            <AccountSection
              onNested={setNested}
              onOpenAdmin={() => {
                close();
                router.navigate('/admin');
              }}
            />
          </div>
          {shownMessage && (
            <p
              class={shownMessage.ok ? 'settings-note settings-note--ok' : 'form-error'}
              role={shownMessage.ok ? 'status' : 'alert'}
              data-testid="settings-message"
            >
              {shownMessage.text}
            </p>
          )}
        </div>
      </div>
    </Modal>
  );
}
