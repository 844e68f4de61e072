import { useEffect, useState } from 'preact/hooks';
import { useShell } from '../core/appContext';
import { fileSizeText } from '../ui/fileSize';
import { barLevel, counted, countText, durationText, sharePercent, signupColumn } from './consoleFormat';
import { readSystem, type SystemFigures } from './consoleRecords';
import type { TabProps } from './AdminConsole';

const SYSTEM_REFRESH_MS = 15000;

/** The server figures: asked for at once and every 15 s while the dashboard shows; a failed ask keeps the last ones. */
function useSystemFigures(): SystemFigures | null {
  const { api, token } = useShell();
  const [figures, setFigures] = useState<SystemFigures | null>(null);
  useEffect(() => {
    let live = true;
    const ask = () =>
      api.adminSystem(token).then(
        (answer) => live && setFigures(readSystem(answer)),
        () => undefined,
      );
    void ask();
    const timer = setInterval(() => void ask(), SYSTEM_REFRESH_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [api, token]);
  return figures;
}

function Figure({ label, value, line, mark }: { label: string; value: string; line: string; mark?: 'danger' | 'warning' }) {
  return (
    <div class={mark ? `admin-figure admin-figure--${mark}` : 'admin-figure'} data-testid="admin-figure">
      <span class="admin-figure__label">{label}</span>
      <strong class="admin-figure__value">{value}</strong>
      <span class="admin-figure__line">{line}</span>
    </div>
  );
}

function Bar({ label, percent, value, line }: { label: string; percent: number; value: string; line: string }) {
  const fill = Math.min(100, Math.max(0, percent));
  return (
    <div class="admin-bar">
      <div class="admin-bar__head">
        <span>{label}</span>
        <strong>{value}</strong>
      </div>
      <div class="admin-bar__track" role="meter" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(fill)}>
        <div class={`admin-bar__fill admin-bar__fill--${barLevel(fill)}`} style={{ width: `${fill}%` }} />
      </div>
      <span class="admin-figure__line">{line}</span>
    </div>
  );
}

function Server({ figures }: { figures: SystemFigures | null }) {
  if (!figures) return <p class="empty-note">Загрузка…</p>;
  const { cpu, memory, disk, online, process: proc, host, storage } = figures;
  const size = (n: number | null) => (n === null ? '—' : fileSizeText(n));
  return (
    <div class="admin-server" data-testid="admin-server">
      <Bar
        label="Процессор"
        percent={cpu.percent}
        value={`${Math.round(cpu.percent)}%`}
        line={`load ${cpu.load1} / ${cpu.load5} / ${cpu.load15} · ${counted(cpu.cores, 'ядро', 'ядра', 'ядер')}`}
      />
      <Bar
        label="Память"
        percent={sharePercent(memory.used, memory.total)}
        value={`${fileSizeText(memory.used)} из ${fileSizeText(memory.total)}`}
        line={`доступно ${fileSizeText(memory.available)}`}
      />
      {disk && (
        <Bar
          label="Диск"
          percent={sharePercent(disk.used, disk.total)}
          value={`${fileSizeText(disk.used)} из ${fileSizeText(disk.total)}`}
          line={`свободно ${fileSizeText(disk.free)}`}
        />
      )}
      <div class="admin-figures">
        <Figure
          label="Онлайн сейчас"
          value={countText(online.foreground)}
          line={`${online.connected} на связи · ${counted(online.sockets, 'соединение', 'соединения', 'соединений')}`}
        />
        <Figure label="Аптайм приложения" value={durationText(proc.uptimeSec)} line={`машина: ${durationText(host.uptimeSec)}`} />
        <Figure label="Процесс Node" value={fileSizeText(proc.rss)} line={`heap ${fileSizeText(proc.heapUsed)} · ${proc.node}`} />
        <Figure label="База данных" value={size(storage.dbBytes)} line="SQLite" />
        <Figure
          label="Вложения"
          value={size(storage.uploadsBytes)}
          line={storage.uploadsFiles === null ? '' : counted(storage.uploadsFiles, 'файл', 'файла', 'файлов')}
        />
      </div>
    </div>
  );
}

export function DashboardTab({ data }: TabProps) {
  const figures = useSystemFigures();
  const { store } = useShell();
  if (!data) return <p class="empty-note">Загрузка…</p>;
  const s = data.stats;
  const most = Math.max(1, ...s.signups.map((d) => d.count));
  return (
    <div class="admin-dashboard">
      <div class="admin-figures">
        <Figure label="Пользователей" value={countText(s.totals.users)} line={`+${s.usersNew7} за неделю · +${s.usersNew30} за месяц`} />
        <Figure label="Активны за сутки" value={countText(s.activeDay)} line={`${s.activeWeek} за неделю`} />
        <Figure label="Сообщений" value={countText(s.totals.messages)} line={`+${s.messages7} за неделю`} />
        <Figure label="Сообществ" value={countText(s.totals.servers)} line={counted(s.totals.channels, 'канал', 'канала', 'каналов')} />
        <Figure label="Личных сообщений" value={countText(s.totals.dms)} line="переписки 1-на-1" />
        <Figure label="Обсуждений" value={countText(s.totals.discussions)} line={counted(s.totals.posts, 'пост', 'поста', 'постов')} />
        <Figure label="В бане" value={countText(s.bannedActive)} line="активных блокировок" mark={s.bannedActive > 0 ? 'danger' : undefined} />
        <Figure label="Открытых жалоб" value={countText(s.reportsOpen)} line="ждут разбора" mark={s.reportsOpen > 0 ? 'warning' : undefined} />
      </div>

      <h2 class="admin__section">Сервер</h2>
      <Server figures={figures} />

      <h2 class="admin__section">Регистрации за 14 дней</h2>
      <div class="admin-chart" data-testid="admin-signups">
        {s.signups.map((d) => {
          const { day, hint } = signupColumn(d.date, d.count);
          return (
            <div key={d.date} class="admin-chart__column" title={hint}>
              <div class="admin-chart__bar" style={{ height: `${(d.count / most) * 100}%` }}>
                {d.count > 0 && <span class="admin-chart__count">{d.count}</span>}
              </div>
              <span class="admin-chart__day">{day}</span>
            </div>
          );
        })}
      </div>

      <div class="admin-tops">
        <div>
          <h2 class="admin__section">Топ сообществ</h2>
          {s.topServers.length === 0 ? (
            <p class="empty-note">Пока пусто</p>
          ) : (
            <ol class="admin-top">
              {s.topServers.map((c) => (
                <li key={c.id}>
                  <span>{c.name}</span>
                  <span>{counted(c.members, 'участник', 'участника', 'участников')}</span>
                </li>
              ))}
            </ol>
          )}
        </div>
        <div>
          <h2 class="admin__section">Топ по сообщениям</h2>
          {s.topUsers.length === 0 ? (
            <p class="empty-note">Пока пусто</p>
          ) : (
            <ol class="admin-top">
              {s.topUsers.map((u) => (
                <li key={u.id}>
                  <span>{store.nameOf(u)}</span>
                  <span>{countText(u.messages)}</span>
                </li>
              ))}
            </ol>
          )}
        </div>
      </div>
    </div>
  );
}
