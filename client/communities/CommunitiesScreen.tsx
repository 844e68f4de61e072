import { useEffect, useState } from 'preact/hooks';
import type { Community } from '../core/api/records';
import { useShell } from '../core/appContext';
import { plural } from '../ui/dates';
import { Icon } from '../ui/icons/Icon';
import { Modal } from '../ui/Modal';
import { PageFrame } from '../ui/PageFrame';
import { useNarrow } from '../ui/useMediaQuery';
import { memberCount, NarrowCommunityCard, WideCommunityCard } from './CommunityCard';
import { filterCommunities, type DirectoryFilter } from './standing';
import { useCreateJoin, type CreateJoin } from './useCreateJoin';
import './communities.css';

/** The list of the user's communities with creating and joining. */
export function CommunitiesScreen() {
  const narrow = useNarrow();
  const flows = useCreateJoin();
  return narrow ? <NarrowDirectory flows={flows} /> : <WideDirectory flows={flows} />;
}

function useDirectory(filter: DirectoryFilter, query: string) {
  const { store, gate } = useShell();
  const me = gate.user.value!.id;
  const servers = store.servers.value;
  const favorites = store.favorites.value;
  return {
    me,
    servers,
    favorites,
    shown: filterCommunities(servers, query, filter, me, favorites),
    counts: {
      all: servers.length,
      favorites: servers.filter((s) => favorites.has(s.id)).length,
      owned: servers.filter((s) => s.ownerId === me).length,
    },
  };
}

function WideDirectory({ flows }: { flows: CreateJoin }) {
  const [filter, setFilter] = useState<DirectoryFilter>('all');
  const [query, setQuery] = useState('');
  const [creating, setCreating] = useState(false);
  const { me, shown, counts } = useDirectory(filter, query);
  const filters: [DirectoryFilter, string, 'communities' | 'shield'][] = [
    ['all', 'Все', 'communities'],
    ['owned', 'Управляю', 'shield'],
  ];
  return (
    <PageFrame
      sidebar={
        <nav class="communities-side" aria-label="Сообщества">
          <h2 class="communities-side__title">Сообщества</h2>
          {filters.map(([id, label, icon]) => (
            <button
              key={id}
              type="button"
              class={filter === id ? 'communities-filter communities-filter--on' : 'communities-filter'}
              aria-pressed={filter === id}
              onClick={() => setFilter(id)}
            >
              <Icon name={icon} size={18} />
              <span>{label}</span>
              <span class="communities-filter__count">{counts[id]}</span>
            </button>
          ))}
        </nav>
      }
      right={<CreateJoinPanel flows={flows} onCreate={() => setCreating(true)} />}
    >
      <div class="communities">
        <header class="communities__head">
          <h1>Мои сообщества</h1>
          <p class="communities__sub">Выберите сообщество, чтобы открыть его разделы</p>
          <input
            class="input"
            type="search"
            placeholder="Найти сообщество"
            aria-label="Найти сообщество"
            value={query}
            onInput={(e) => setQuery(e.currentTarget.value)}
          />
        </header>
        {shown.length === 0 ? (
          <p class="empty-note">
            {query.trim() ? 'Ничего не найдено' : 'У вас пока нет сообществ. Создайте своё или вступите по коду — справа.'}
          </p>
        ) : (
          <div class="communities__cards">
            {shown.map((s) => (
              <WideCommunityCard key={s.id} server={s} owned={s.ownerId === me} />
            ))}
          </div>
        )}
      </div>
      {creating && <CreateDialog flows={flows} onClose={() => setCreating(false)} />}
    </PageFrame>
  );
}

function CreateJoinPanel({ flows, onCreate }: { flows: CreateJoin; onCreate: () => void }) {
  const [code, setCode] = useState('');
  const [outcome, setOutcome] = useState<{ ok: boolean; text: string } | null>(null);
  const join = async () => {
    const error = await flows.join(code);
    if (error === '') return;
    if (error === null) {
      setCode('');
      setOutcome({ ok: true, text: 'Вы вступили в сообщество ✓' });
    } else setOutcome({ ok: false, text: error });
  };
  return (
    <div class="communities-panel">
      <h2 class="communities-panel__title">Создать или вступить</h2>
      <section class="communities-panel__card">
        <h3>Новое сообщество</h3>
        <p>Своё пространство для общения и обсуждений.</p>
        <button type="button" class="btn btn--primary btn--block" disabled={flows.busy} onClick={onCreate}>
          Создать сообщество
        </button>
      </section>
      <form
        class="communities-panel__card"
        onSubmit={(e) => {
          e.preventDefault();
          void join();
        }}
      >
        <h3>Есть код приглашения?</h3>
        <input class="input" placeholder="Введите код" aria-label="Введите код" value={code} onInput={(e) => setCode(e.currentTarget.value)} />
        <button type="submit" class="btn btn--ghost btn--block" disabled={flows.busy}>
          Присоединиться
        </button>
        {outcome && (
          <p class={outcome.ok ? 'communities-panel__ok' : 'form-error'} role={outcome.ok ? 'status' : 'alert'}>
            {outcome.text}
          </p>
        )}
      </form>
    </div>
  );
}

/** A create form's name, its error and the submit: the service's refusal shows, success closes the dialog. */
function useCreateFlow(flows: CreateJoin, onClose: () => void) {
  const [name, setName] = useState('');
  const [error, setError] = useState('');
  const create = async () => {
    const result = await flows.create(name);
    if ('error' in result) {
      if (result.error) setError(result.error);
      return;
    }
    setName('');
    onClose();
  };
  return { name, setName, error, setError, create };
}

/** The directory's own create dialog: any non-empty name goes to the service, which has the last word. */
function CreateDialog({ flows, onClose }: { flows: CreateJoin; onClose: () => void }) {
  const { name, setName, error, create } = useCreateFlow(flows, onClose);
  return (
    <Modal title="Создать сообщество" onClose={onClose} width={440}>
      <form
        class="communities-form"
        onSubmit={(e) => {
          e.preventDefault();
          void create();
        }}
      >
        <label class="field">
          <span class="field__label">Название</span>
          <input placeholder="Например, Игровая компания" value={name} onInput={(e) => setName(e.currentTarget.value)} />
        </label>
        {error && (
          <p class="form-error" role="alert">
            {error}
          </p>
        )}
        <div class="modal__actions">
          <button type="submit" class="btn btn--primary" disabled={flows.busy}>
            Создать
          </button>
        </div>
      </form>
    </Modal>
  );
}

function useDiscussionCounts(servers: Community[]): Record<string, number> {
  const { api, token } = useShell();
  const [counts, setCounts] = useState<Record<string, number>>({});
  const key = servers.map((s) => s.id).join(',');
  useEffect(() => {
    let live = true;
    void Promise.all(
      servers.map((s) =>
        api
          .listDiscussions(s.id, token)
          .then((list) => [s.id, list.length] as const)
          .catch(() => [s.id, 0] as const),
      ),
    ).then((pairs) => {
      if (live) setCounts(Object.fromEntries(pairs));
    });
    return () => {
      live = false;
    };
  }, [key]);
  return counts;
}

function NarrowDirectory({ flows }: { flows: CreateJoin }) {
  const { store, router } = useShell();
  const [filter, setFilter] = useState<DirectoryFilter>('all');
  const [query, setQuery] = useState('');
  const [dialog, setDialog] = useState(false);
  const { me, servers, favorites, shown, counts } = useDirectory(filter, query);
  const discussions = useDiscussionCounts(servers);
  const people = servers.reduce((sum, s) => sum + (s.members?.length ?? 0), 0);
  const chips: [DirectoryFilter, string][] = [
    ['all', 'Все'],
    ['favorites', 'Избранные'],
    ['owned', 'Управляю'],
  ];
  return (
    <div class="communities communities--narrow">
      <header class="communities__narrow-head">
        <div>
          <h1>Сообщества</h1>
          <p class="communities__sub">
            {servers.length} {plural(servers.length, 'сообщество', 'сообщества', 'сообществ')} · {memberCount(people)}
          </p>
        </div>
        <button type="button" class="btn btn--primary btn--small" onClick={() => setDialog(true)}>
          <Icon name="plus" size={16} />
          Создать
        </button>
      </header>
      <input
        class="input"
        type="search"
        placeholder="Поиск сообществ"
        aria-label="Поиск сообществ"
        value={query}
        onInput={(e) => setQuery(e.currentTarget.value)}
      />
      <div class="communities__chips">
        {chips.map(([id, label]) => (
          <button key={id} type="button" class={filter === id ? 'chip chip--on' : 'chip'} aria-pressed={filter === id} onClick={() => setFilter(id)}>
            {label}
            {counts[id] > 0 && ` ${counts[id]}`}
          </button>
        ))}
      </div>
      <h2 class="communities__section">Мои сообщества</h2>
      {shown.length === 0 ? (
        <p class="empty-note">{query.trim() ? 'Ничего не найдено' : 'У вас пока нет сообществ — создайте своё или вступите по коду'}</p>
      ) : (
        <div class="communities__cards">
          {shown.map((s) => (
            <NarrowCommunityCard
              key={s.id}
              server={s}
              owned={s.ownerId === me}
              discussions={discussions[s.id] ?? 0}
              favorite={favorites.has(s.id)}
              onToggleFavorite={() => store.toggleFavorite(s.id)}
              onOpen={() => router.navigate(`/communities/${s.id}`)}
            />
          ))}
        </div>
      )}
      {dialog && <CreateOrJoinDialog flows={flows} onClose={() => setDialog(false)} />}
    </div>
  );
}

function CreateOrJoinDialog({ flows, onClose }: { flows: CreateJoin; onClose: () => void }) {
  const { name, setName, error, setError, create } = useCreateFlow(flows, onClose);
  const [code, setCode] = useState('');
  const join = async () => {
    const failure = await flows.join(code);
    if (failure === '') return;
    if (failure === null) {
      setCode('');
      onClose();
    } else setError(failure);
  };
  return (
    <Modal title="Создать или вступить" onClose={onClose} width={420}>
      <form
        class="communities-form"
        onSubmit={(e) => {
          e.preventDefault();
          void create();
        }}
      >
        <span class="field__label">Новое сообщество</span>
        <input class="input" aria-label="Новое сообщество" placeholder="Например, Игровая компания" value={name} onInput={(e) => setName(e.currentTarget.value)} />
        <button type="submit" class="btn btn--primary btn--block" disabled={flows.busy}>
          Создать
        </button>
      </form>
      <div class="communities-form__divider">или</div>
      <form
        class="communities-form"
        onSubmit={(e) => {
          e.preventDefault();
          void join();
        }}
      >
        <span class="field__label">Код приглашения</span>
        <input class="input" aria-label="Код приглашения" placeholder="Введите код" value={code} onInput={(e) => setCode(e.currentTarget.value)} />
        <button type="submit" class="btn btn--ghost btn--block" disabled={flows.busy}>
          Присоединиться
        </button>
      </form>
      {error && (
        <p class="form-error" role="alert">
          {error}
        </p>
      )}
    </Modal>
  );
}
