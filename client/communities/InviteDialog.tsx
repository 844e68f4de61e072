import { useEffect, useState } from 'preact/hooks';
import { useShell } from '../core/shell/context';
import { Modal } from '../ui/Modal';

/** Makes an invite code for the community at once and offers it to copy. */
export function InviteDialog({ serverId, onClose }: { serverId: string; onClose: () => void }) {
  const { api, token } = useShell();
  const [code, setCode] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    let live = true;
    api
      .createInvite(serverId, { maxUses: 0, expiresIn: 0 }, token)
      .then((r) => live && setCode(typeof r.code === 'string' ? r.code : '—'))
      .catch(() => live && setCode('—'));
    return () => {
      live = false;
    };
  }, [serverId]);
  const usable = code !== null && code !== '—';
  const copy = async () => {
    if (!usable) return;
    try {
      await navigator.clipboard.writeText(code);
      setCopied(true);
    } catch {
      setCopied(false);
    }
  };
  return (
    <Modal title="Пригласить в сообщество" onClose={onClose} width={420}>
      <p class="modal__text">Поделитесь ссылкой, QR-кодом или кодом — по ним можно вступить.</p>
      <div class="invite-row">
        <code class="invite-row__value" data-testid="invite-code">
          {code ?? 'генерируем…'}
        </code>
        <button type="button" class="btn btn--ghost btn--small" disabled={!usable} onClick={() => void copy()}>
          {copied ? 'Скопировано ✓' : 'Код'}
        </button>
      </div>
    </Modal>
  );
}
