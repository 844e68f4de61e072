import { useState } from 'preact/hooks';
import { useShell } from '../../core/appContext';
import { Icon, type IconName } from '../../ui/icons/Icon';
import { TABS, tabCounts, type ListTab } from './listRules';
import { NewMessageChooser } from './NewMessageChooser';

const TAB_ICONS: Record<ListTab, IconName> = { all: 'chat', unread: 'dot', direct: 'friends', groups: 'users', requests: 'userPlus' };

/**
 * The messages navigation beside the list and the conversation screens. On the list page a tab changes the list;
 * elsewhere it opens the list on that tab.
 */
export function SideNav({ activeTab, onTab }: { activeTab: ListTab; onTab?: (tab: ListTab) => void }) {
  const { store, router, openFlow } = useShell();
  const [choosing, setChoosing] = useState(false);
  const counts = tabCounts(
    {
      conversations: store.conversations.value,
      groups: store.groupDms.value,
      unreadDms: store.unreadDms.value,
      unreadGroups: store.unreadGroupDms.value,
    },
    store.incoming.value.length,
  );
  const choose = (tab: ListTab) => (onTab ? onTab(tab) : router.navigate(`/messages?tab=${tab}`));
  return (
    <nav class="side-nav" aria-label="Сообщения">
      <div class="side-nav__head">
        <h2>Сообщения</h2>
        <button type="button" class="icon-button" aria-label="Новое сообщение" title="Новое сообщение" onClick={() => setChoosing(true)}>
          <Icon name="edit" />
        </button>
      </div>
      <button type="button" class="btn btn--primary side-nav__new" onClick={() => setChoosing(true)}>
        <Icon name="plus" size={18} />
        Новое сообщение
      </button>
      <ul class="side-nav__tabs" role="tablist">
        {TABS.map((t) => (
          <li key={t.key} role="presentation">
            <button
              type="button"
              role="tab"
              aria-selected={activeTab === t.key}
              class={activeTab === t.key ? 'side-nav__tab side-nav__tab--on' : 'side-nav__tab'}
              onClick={() => choose(t.key)}
            >
              {t.key === 'unread' ? <span class="side-nav__dot" aria-hidden="true" /> : <Icon name={TAB_ICONS[t.key]} size={18} />}
              <span>{t.label}</span>
              <span class="side-nav__count" data-testid={`tab-count-${t.key}`}>
                {counts[t.key]}
              </span>
            </button>
          </li>
        ))}
      </ul>
      <p class="side-nav__note">
        <Icon name="lock" size={16} />
        Ваши сообщения защищены — их видят только участники диалога.
      </p>
      {choosing && (
        <NewMessageChooser
          variant="friends"
          avatarSize={36}
          onClose={() => setChoosing(false)}
          onNewGroup={() => {
            setChoosing(false);
            openFlow('group-dm');
          }}
        />
      )}
    </nav>
  );
}
