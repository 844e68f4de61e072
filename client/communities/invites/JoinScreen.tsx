import { useEffect, useState } from 'preact/hooks';
import { useShell } from '../../core/appContext';
import { isApiError } from '../../core/transport/apiError';
import './invites.css';

/**
 * The join route: follows an invite code and, once the community is in the store's list, stands in its place
 * in the history, so "back" from the community does not try the invite again.
 */
export function JoinScreen({ code }: { code: string }) {
  const { api, token, store, router } = useShell();
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    setError(null);
    void (async () => {
      try {
        const { server } = await api.joinByCode(code, token);
        await store.reloadServers();
        if (!current) return;
        router.replace(typeof server?.id === 'string' ? `/communities/${server.id}` : '/communities');
      } catch (e) {
        if (current) setError(isApiError(e) && e.message ? e.message : 'Не удалось вступить');
      }
    })();
    return () => {
      current = false;
    };
  }, [code]);

  return (
    <div class="join-screen" data-testid="join-screen">
      {error === null ? (
        <p class="join-screen__note">Вступаем в сообщество…</p>
      ) : (
        <>
          <p class="join-screen__error" role="alert">
            {error}
          </p>
          <a class="btn btn--ghost" href="#/">
            На главную
          </a>
        </>
      )}
    </div>
  );
}
