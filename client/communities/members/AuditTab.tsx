import { useEffect, useState } from 'preact/hooks';
import type { AuditEntry } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { messageOf } from '../../core/transport/apiError';
import { dayLabel, timeOfDay } from '../../ui/dates';
import { Icon, type IconName } from '../../ui/icons/Icon';
import { useCommunityFrame } from '../communityContext';
import { SectionFrame } from '../SectionFrame';
import { auditSummary, auditWording, type AuditStyle } from './memberRules';
import './members.css';

type LogState = { kind: 'loading' } | { kind: 'failed'; text: string } | { kind: 'ready'; entries: AuditEntry[] };

const STYLE_ICON: Record<AuditStyle, IconName> = { punitive: 'close', lifting: 'users', neutral: 'shield' };

/** The community's log of moderation and role changes, newest as the service orders them, with a summary. */
export function AuditTab() {
  const { api, token } = useShell();
  const { server } = useCommunityFrame();
  const [state, setState] = useState<LogState>({ kind: 'loading' });

  useEffect(() => {
    let live = true;
    setState({ kind: 'loading' });
    api.getAuditLog(server.id, token).then(
      (entries) => live && setState({ kind: 'ready', entries }),
      (e) => live && setState({ kind: 'failed', text: messageOf(e, 'Не удалось загрузить журнал') }),
    );
    return () => {
      live = false;
    };
  }, [server.id, api, token]);

  const entries = state.kind === 'ready' ? state.entries : [];
  const now = new Date();

  return (
    <SectionFrame right={<AuditSummaryPanel entries={entries} />}>
      <div class="audit" data-testid="audit">
        <header class="members__head">
          <div>
            <h2>Журнал</h2>
            <p class="members__sub">История действий модерации и изменений ролей в {server.name}</p>
          </div>
        </header>
        {state.kind === 'loading' ? (
          <p class="empty-note">Загрузка журнала…</p>
        ) : state.kind === 'failed' ? (
          <p class="form-error" role="alert">
            Ошибка: {state.text}
          </p>
        ) : entries.length === 0 ? (
          <p class="empty-note">Журнал пока пуст</p>
        ) : (
          <ul class="audit__list">
            {entries.map((e) => (
              <AuditCard key={e.id} entry={e} now={now} />
            ))}
          </ul>
        )}
      </div>
    </SectionFrame>
  );
}

function AuditCard({ entry, now }: { entry: AuditEntry; now: Date }) {
  const { text, style } = auditWording(entry.action);
  const at = new Date(entry.createdAt);
  const dated = !Number.isNaN(at.getTime());
  return (
    <li class={`audit-card audit-card--${style}`} data-testid="audit-entry" data-action={entry.action}>
      <span class="audit-card__icon">
        <Icon name={STYLE_ICON[style]} size={18} />
      </span>
      <div class="audit-card__body">
        <div class="audit-card__line">
          <b>{entry.adminName}</b> {text} пользователя <b>{entry.targetName || entry.targetId}</b>
        </div>
        {entry.details && <div class="audit-card__details">{entry.details}</div>}
      </div>
      {dated && (
        <time class="audit-card__time" dateTime={entry.createdAt}>
          {dayLabel(at, now)}
          <br />
          {timeOfDay(at)}
        </time>
      )}
    </li>
  );
}

function AuditSummaryPanel({ entries }: { entries: AuditEntry[] }) {
  const s = auditSummary(entries);
  const rows: [string, string][] = [
    ['Всего записей', String(s.total)],
    ['Модерация', String(s.moderation)],
    ['Смен ролей', String(s.roleChanges)],
    ['Последняя запись', s.latest ? timeOfDay(s.latest) : '—'],
  ];
  return (
    <div class="roles-panel" data-testid="audit-summary">
      <h3>Сводка журнала</h3>
      <dl class="audit-summary">
        {rows.map(([k, v]) => (
          <div key={k} class="audit-summary__row">
            <dt>{k}</dt>
            <dd>{v}</dd>
          </div>
        ))}
      </dl>
      <p class="empty-note">Последние 100 действий модерации и ролей внутри сообщества</p>
    </div>
  );
}
