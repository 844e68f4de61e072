import { useState } from 'preact/hooks';
import type { User } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { messageOf } from '../../core/transport/apiError';
import type { Report } from './sections';

type Flag = 'notifyDm' | 'notifyMention' | 'notifyCall' | 'dndEnabled';

const SWITCHES: { flag: Flag; label: string; hint: string }[] = [
  { flag: 'notifyDm', label: 'Личные сообщения', hint: 'Push, когда пишут в личку, а ты не в сети' },
  { flag: 'notifyMention', label: 'Упоминания', hint: 'Push на @упоминания в сообществах' },
  { flag: 'notifyCall', label: 'Звонки', hint: 'Push на входящий звонок' },
  { flag: 'dndEnabled', label: 'Не беспокоить', hint: 'Отключает все push-уведомления, независимо от настроек выше' },
];

const FAILED = 'Не удалось сохранить настройки уведомлений';

/** The flag as the user record holds it: the three push kinds are on unless said otherwise, "do not disturb" is off. */
export function flagOf(user: User, flag: Flag): boolean {
  const value = user[flag];
  return flag === 'dndEnabled' ? value === true : value !== false;
}

/** Which push notifications the service sends: four switches, each saved on its own. */
export function NotificationsSection({ report }: { report: Report }) {
  const { gate, api } = useShell();
  const user = gate.user.value!;
  const [pending, setPending] = useState<Flag | null>(null);

  const toggle = async (flag: Flag) => {
    setPending(flag);
    try {
      const answer = await api.updateNotificationPrefs({ [flag]: !flagOf(user, flag) }, gate.token.value);
      gate.replaceUser(answer.user);
    } catch (e) {
      report(messageOf(e, FAILED), false);
    } finally {
      setPending(null);
    }
  };

  return (
    <div class="settings-stack">
      <h4 class="settings-block__title">Push-уведомления</h4>
      {SWITCHES.map(({ flag, label, hint }) => (
        <label class="settings-switch" key={flag}>
          <span class="settings-switch__text">
            <span class="settings-switch__label">{label}</span>
            <span class="settings-hint">{hint}</span>
          </span>
          <span class="switch">
            <input
              type="checkbox"
              role="switch"
              aria-label={label}
              checked={flagOf(user, flag)}
              disabled={pending !== null}
              onClick={(e) => {
                // The switch shows what the service saved, not the click.
                e.preventDefault();
                void toggle(flag);
              }}
            />
            <span class="switch__track" />
          </span>
        </label>
      ))}
    </div>
  );
}
