import { useEffect, useState } from 'preact/hooks';
import { useShell } from '../core/appContext';
import { Icon } from '../ui/icons/Icon';
import { loadConsole, type ConsoleData } from './consoleData';
import { isBanned } from './consoleFormat';
import { AnnouncementsTab } from './AnnouncementsTab';
import { DashboardTab } from './DashboardTab';
import { LogTab } from './LogTab';
import { ReportsTab } from './ReportsTab';
import { UsersTab } from './UsersTab';
import './admin.css';

type Tab = 'dashboard' | 'users' | 'reports' | 'log' | 'announcements';

/** What every tab gets: the loaded lists (null until loaded), a way to change them, and the error line. */
export interface TabProps {
  data: ConsoleData | null;
  update: (change: (data: ConsoleData) => ConsoleData) => void;
  /** Clears the error line before an action and sets it when one fails. */
  setError: (message: string) => void;
}

/**
 * The administration console at /admin. Its lists are loaded once per opening and afterwards changed only by
 * the answers of its own actions; only the server figures refresh, while the dashboard shows.
 */
export function AdminConsole() {
  const { api, token, gate, router } = useShell();
  const isAdmin = gate.user.value?.isAdmin === true;
  const [data, setData] = useState<ConsoleData | null>(null);
  const [error, setError] = useState('');
  const [tab, setTab] = useState<Tab>('dashboard');

  useEffect(() => {
    // Someone who is not an administrator is sent home before anything is asked of the service.
    if (!isAdmin) {
      router.replace('/');
      return;
    }
    let live = true;
    void loadConsole(api, token).then((load) => {
      if (!live) return;
      if (load.ok) setData(load.data);
      else setError(load.message);
    });
    return () => {
      live = false;
    };
  }, [api, token, isAdmin, router]);

  if (!isAdmin) return null;

  const now = Date.now();
  const banned = data ? data.users.filter((u) => isBanned(u, now)).length : 0;
  const open = data ? data.reports.length : 0;
  const tabProps: TabProps = { data, update: (change) => setData((d) => (d ? change(d) : d)), setError };
  const tabs: [Tab, string][] = [
    ['dashboard', 'Дашборд'],
    ['users', 'Пользователи'],
    ['reports', 'Жалобы '],
    ['log', 'Журнал'],
    ['announcements', 'Что нового'],
  ];

  return (
    <div class="admin" data-testid="admin-console">
      <header class="admin__head">
        <div>
          <h1 class="admin__title">
            <Icon name="shield" size={22} /> Админ-панель
          </h1>
          <p class="admin__subtitle">Модерация платформы — только для администратора</p>
        </div>
        <div class="admin__counters" data-testid="admin-counters">
          <span class="admin__counter">{data ? data.users.length : '—'} польз.</span>
          <span class="admin__counter">{banned} в бане</span>
          <span class="admin__counter">{open} жалоб</span>
        </div>
      </header>
      <div class="admin__tabs" role="tablist" aria-label="Разделы админ-панели">
        {tabs.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            class={tab === id ? 'admin__tab admin__tab--on' : 'admin__tab'}
            onClick={() => setTab(id)}
          >
            {label.trim()}
            {id === 'reports' && open > 0 && <span class="badge admin__badge">{open}</span>}
          </button>
        ))}
      </div>
      {error && (
        <p class="admin__error" role="alert">
          {error}
        </p>
      )}
      <section class="admin__body" role="tabpanel">
        {tab === 'dashboard' && <DashboardTab {...tabProps} />}
        {tab === 'users' && <UsersTab {...tabProps} />}
        {tab === 'reports' && <ReportsTab {...tabProps} />}
        {tab === 'log' && <LogTab {...tabProps} />}
        {tab === 'announcements' && <AnnouncementsTab {...tabProps} />}
      </section>
    </div>
  );
}
