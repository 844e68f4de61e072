import { useCallback, useRef, useState } from 'preact/hooks';
import { Icon, type IconName } from '../../ui/icons/Icon';
import type { CreateFlow } from '../../core/appContext';
import { useOutsideClose } from '../../ui/useOutsideClose';
import './CreateMenu.css';

interface Entry {
  flow: CreateFlow;
  icon: IconName;
  title: string;
  line: string;
}

export const CREATE_GROUPS: Array<{ title: string; entries: Entry[] }> = [
  {
    title: 'Личное общение',
    entries: [
      { flow: 'new-message', icon: 'message', title: 'Новое сообщение', line: 'Написать другу или пользователю' },
      { flow: 'group-dm', icon: 'users', title: 'Групповой диалог', line: 'Создать приватную беседу' },
    ],
  },
  {
    title: 'Сообщества',
    entries: [
      { flow: 'community', icon: 'communities', title: 'Создать сообщество', line: 'Новое пространство для людей' },
      { flow: 'join', icon: 'link', title: 'Присоединиться по ссылке', line: 'Введите приглашение' },
    ],
  },
];

export interface CreateMenuProps {
  available: (flow: CreateFlow) => boolean;
  onChoose: (flow: CreateFlow) => void;
  onCommunities: () => void;
}

export function CreateMenu({ available, onChoose, onCommunities }: CreateMenuProps) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useOutsideClose(box, open, close);
  return (
    <div class="topbar__menu-anchor" ref={box}>
      <button type="button" class="btn btn--primary btn--small" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Icon name="plus" size={18} />
        Создать
      </button>
      {open && (
        <div class="popover create-menu" role="menu" aria-label="Создать">
          <div class="popover__head">
            <div>
              <div class="popover__title">Создать</div>
              <div class="popover__sub">Выберите действие</div>
            </div>
            <button type="button" class="icon-button" aria-label="Закрыть" title="Закрыть" onClick={close}>
              <Icon name="close" size={18} />
            </button>
          </div>
          <CreateEntries
            available={available}
            onChoose={(flow) => {
              close();
              onChoose(flow);
            }}
          />
          <div class="popover__foot">
            Обсуждение создаётся внутри выбранного сообщества
            <button
              type="button"
              class="link-button"
              onClick={() => {
                close();
                onCommunities();
              }}
            >
              Перейти в сообщества
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

/** The four create flows in their two groups; a flow that does not exist yet is shown disabled. */
export function CreateEntries({ available, onChoose }: { available: (flow: CreateFlow) => boolean; onChoose: (flow: CreateFlow) => void }) {
  return (
    <>
      {CREATE_GROUPS.map((g) => (
        <div class="create-menu__group" key={g.title}>
          <div class="popover__group-title">{g.title}</div>
          {g.entries.map((e) => {
            const ready = available(e.flow);
            return (
              <button
                type="button"
                role="menuitem"
                class="menu-item create-menu__entry"
                key={e.flow}
                disabled={!ready}
                title={ready ? undefined : 'Раздел появится в следующей версии'}
                onClick={() => onChoose(e.flow)}
              >
                <span class="create-menu__icon">
                  <Icon name={e.icon} />
                </span>
                <span>
                  <b>{e.title}</b>
                  <small>{e.line}</small>
                </span>
              </button>
            );
          })}
        </div>
      ))}
    </>
  );
}
