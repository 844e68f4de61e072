import { useShell } from '../core/appContext';
import { relativeTimeOf } from '../ui/dates';
import { messageOf } from '../core/transport/apiError';
import { reportTypeLabel } from './consoleFormat';
import type { ConsoleReport } from './consoleRecords';
import type { TabProps } from './AdminConsole';

function ReportRow({ report, onClose }: { report: ConsoleReport; onClose: () => void }) {
  const type = reportTypeLabel(report.targetType);
  return (
    <li class="admin-row" data-testid="admin-report">
      <div class="admin-row__main">
        <div class="admin-row__name">
          {type}
          {report.targetUsername && <span class="admin-row__target"> @{report.targetUsername}</span>}
        </div>
        {report.reason && <div class="admin-row__text">«{report.reason}»</div>}
        {report.contentSnapshot && (
          <div class="admin-row__text">
            {report.authorNameSnapshot ?? ''}: «{report.contentSnapshot}»
          </div>
        )}
        <div class="admin-row__line">
          {`от @${report.reporterUsername} · ${relativeTimeOf(report.createdAt, new Date())} · ${report.targetType}:${report.targetId.slice(0, 8)}`}
        </div>
      </div>
      <div class="admin-row__actions">
        <button type="button" class="btn btn--small btn--ghost" onClick={onClose}>
          Закрыть
        </button>
      </div>
    </li>
  );
}

export function ReportsTab({ data, update, setError }: TabProps) {
  const { api, token } = useShell();
  const close = async (report: ConsoleReport) => {
    setError('');
    try {
      await api.adminResolveReport(report.id, token);
      update((d) => ({ ...d, reports: d.reports.filter((r) => r.id !== report.id) }));
    } catch (e) {
      setError(messageOf(e, 'Не удалось закрыть жалобу'));
    }
  };
  return (
    <div>
      {!data ? (
        <p class="empty-note">Загрузка…</p>
      ) : data.reports.length === 0 ? (
        <p class="empty-note">Открытых жалоб нет 🎉</p>
      ) : (
        <ul class="admin-list">
          {data.reports.map((r) => (
            <ReportRow key={r.id} report={r} onClose={() => void close(r)} />
          ))}
        </ul>
      )}
      <p class="admin__note">
        🔒 Личная переписка зашифрована и НЕ просматривается из панели. Модерация лички — только по тому, что приложил жалующийся.
      </p>
    </div>
  );
}
