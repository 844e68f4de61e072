import { actionLabel } from './consoleFormat';
import { relativeTimeOf } from '../ui/dates';
import type { TabProps } from './AdminConsole';

export function LogTab({ data }: TabProps) {
  if (!data) return <p class="empty-note">Загрузка…</p>;
  if (data.actions.length === 0) return <p class="empty-note">Действий пока нет</p>;
  const now = new Date();
  return (
    <ul class="admin-list">
      {data.actions.map((a) => (
        <li key={a.id} class="admin-row" data-testid="admin-action">
          <div class="admin-row__main">
            <div class="admin-row__name">
              {actionLabel(a.action)} <span class="admin-row__target">{a.targetName}</span>
            </div>
            {a.details && <div class="admin-row__text">{a.details}</div>}
            <div class="admin-row__line">{`${a.adminName} · ${relativeTimeOf(a.createdAt, now)}`}</div>
          </div>
        </li>
      ))}
    </ul>
  );
}
