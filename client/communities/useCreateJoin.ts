import { useState } from 'preact/hooks';
import { messageOf } from '../core/transport/apiError';
import { useShell } from '../core/appContext';

export interface CreateJoin {
  busy: boolean;
  /** Creates a community; answers the error text, or null and the new id on success. */
  create(name: string): Promise<{ error: string } | { id: string | null }>;
  /** Joins by a code; answers the error text, or null on success. */
  join(code: string): Promise<string | null>;
}

/** Creating and joining from the directory: one of the two at a time, the store reloaded after either. */
export function useCreateJoin(): CreateJoin {
  const { api, token, store } = useShell();
  const [busy, setBusy] = useState(false);
  return {
    busy,
    async create(name) {
      const trimmed = name.trim();
      if (!trimmed || busy) return { error: '' };
      setBusy(true);
      try {
        const { server } = await api.createServer(trimmed, token);
        store.reload();
        // The new community opens next: its frame needs it in the list first.
        await store.reloadServers();
        return { id: typeof server?.id === 'string' ? server.id : null };
      } catch (e) {
        return { error: messageOf(e, 'Не удалось создать') };
      } finally {
        setBusy(false);
      }
    },
    async join(code) {
      const trimmed = code.trim();
      if (!trimmed || busy) return '';
      setBusy(true);
      try {
        await api.joinByCode(trimmed, token);
        store.reload();
        await store.reloadServers();
        return null;
      } catch (e) {
        return messageOf(e, 'Неверный код');
      } finally {
        setBusy(false);
      }
    },
  };
}
