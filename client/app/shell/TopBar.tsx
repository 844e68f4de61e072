import { AppearancePicker } from './AppearancePicker';
import { Icon, type IconName } from '../../ui/icons/Icon';
import { Logo } from '../../ui/Logo';
import { useShell } from '../../core/appContext';
import { CreateMenu } from './CreateMenu';
import { GlobalSearch } from './GlobalSearch';
import { NotificationBell } from './NotificationBell';
import { UserMenu } from './UserMenu';
import './TopBar.css';

export const NAV_ITEMS: Array<{ path: string; label: string; icon: IconName }> = [
  { path: '/', label: 'Главная', icon: 'home' },
  { path: '/messages', label: 'Сообщения', icon: 'chat' },
  { path: '/friends', label: 'Друзья', icon: 'friends' },
  { path: '/communities', label: 'Сообщества', icon: 'communities' },
];

/** "Главная" is active only on "/"; the others on their route and everything below it. */
export function isNavActive(item: string, path: string): boolean {
  if (item === '/') return path === '/';
  return path === item || path.startsWith(`${item}/`);
}

export function TopBar({ flowReady }: { flowReady: (flow: string) => boolean }) {
  const { router, resolveUrl, isAndroid, openFlow } = useShell();
  const path = router.path.value;
  return (
    <header class="topbar">
      <a class="topbar__logo" href="#/" title="Solmarek">
        <Logo size={30} />
      </a>
      <nav class="topbar__nav" aria-label="Разделы">
        {NAV_ITEMS.map((item) => (
          <a
            key={item.path}
            href={`#${item.path}`}
            class={isNavActive(item.path, path) ? 'nav-item nav-item--active' : 'nav-item'}
            aria-current={isNavActive(item.path, path) ? 'page' : undefined}
          >
            <Icon name={item.icon} size={18} />
            <span>{item.label}</span>
          </a>
        ))}
      </nav>
      <CreateMenu available={flowReady} onChoose={openFlow} onCommunities={() => router.navigate('/communities')} />
      <GlobalSearch />
      <span class="topbar__spacer" />
      {!isAndroid && (
        <a class="icon-button" href={resolveUrl('/download/solmarek.apk')} title="Скачать приложение для Android" aria-label="Скачать приложение для Android">
          <Icon name="download" />
        </a>
      )}
      <AppearancePicker />
      <NotificationBell />
      <UserMenu />
    </header>
  );
}
