import { useState } from 'preact/hooks';
import type { Community } from '../core/api/records';
import { useShell } from '../core/appContext';
import { messageOf } from '../core/transport/apiError';
import { Avatar } from '../ui/Avatar';
import { showAlert } from '../ui/promptService';

/** What a new member sees instead of the community until they accept its rules. */
export function RulesScreen({ server }: { server: Community }) {
  const { api, token, store, resolveUrl } = useShell();
  const [busy, setBusy] = useState(false);
  const rules = server.rules?.trim() ? server.rules : null;
  const accept = async () => {
    setBusy(true);
    try {
      await api.acceptRules(server.id, token);
      await store.reloadServers();
    } catch (e) {
      void showAlert(messageOf(e, 'Ошибка'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div class="community-rules" data-testid="community-rules">
      <Avatar name={server.name} src={server.avatarUrl ? resolveUrl(server.avatarUrl) : null} size={80} />
      <h1>Добро пожаловать в {server.name}</h1>
      <p class="community-rules__lead">Перед тем как начать общаться, пожалуйста, ознакомьтесь с правилами.</p>
      <div class="community-rules__text">{rules ?? 'В этом сообществе нет особых правил.'}</div>
      <button type="button" class="btn btn--primary" disabled={busy} onClick={() => void accept()}>
        {busy ? 'Принимаем...' : 'Принять правила'}
      </button>
    </div>
  );
}
