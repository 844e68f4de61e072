import { useEffect, useRef, useState } from 'preact/hooks';
import { useShell } from '../../core/appContext';
import { copyText } from '../../ui/clipboard';
import { Modal } from '../../ui/Modal';
import { inviteQrImage } from './inviteQr';
import { EXPIRIES, NO_CODE, USE_LIMITS, inviteLinkOf } from './inviteRules';
import './invites.css';

type Copied = 'code' | 'link' | null;

/**
 * "Пригласить в сообщество": a new invite for every choice of limit and lifetime, shared as a code, a link or
 * the link's QR code. Answers that arrive after a newer request are dropped, so the shown code is always the
 * one for the choices on screen.
 */
export function InviteDialog({ serverId, onClose }: { serverId: string; onClose: () => void }) {
  const { api, token, resolveUrl } = useShell();
  const [maxUses, setMaxUses] = useState(0);
  const [expiresIn, setExpiresIn] = useState(0);
  const [code, setCode] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [copied, setCopied] = useState<Copied>(null);
  const [qr, setQr] = useState<string | null>(null);
  const latest = useRef(0);
  const open = useRef(true);
  useEffect(
    () => () => {
      open.current = false;
    },
    [],
  );

  const create = async (uses: number, expires: number) => {
    const ticket = ++latest.current;
    setBusy(true);
    setCopied(null);
    let next: string;
    try {
      const r = await api.createInvite(serverId, { maxUses: uses, expiresIn: expires }, token);
      next = typeof r.code === 'string' && r.code ? r.code : NO_CODE;
    } catch {
      next = NO_CODE;
    }
    if (!open.current || ticket !== latest.current) return;
    setCode(next);
    setBusy(false);
  };

  useEffect(() => {
    void create(0, 0);
  }, [serverId]);

  const link = inviteLinkOf(resolveUrl('/'), code);
  useEffect(() => {
    setQr(null);
    if (!link) return;
    let current = true;
    void inviteQrImage(link).then((img) => current && setQr(img));
    return () => {
      current = false;
    };
  }, [link]);

  const copy = async (which: 'code' | 'link', text: string | null) => {
    if (!text) return;
    if (await copyText(text)) setCopied(which);
  };
  const codeText = code ?? 'генерируем…';
  const usableCode = code !== null && code !== NO_CODE ? code : null;

  return (
    <Modal title="Пригласить в сообщество" onClose={onClose} width={420}>
      <div class="invite">
        <p class="modal__text">Поделитесь ссылкой, QR-кодом или кодом — по ним можно вступить.</p>
        <div class="invite__choices">
          <label class="field">
            <span class="field__label">МАКСИМУМ ИСПОЛЬЗОВАНИЙ</span>
            <select
              value={String(maxUses)}
              onChange={(e) => {
                const v = Number(e.currentTarget.value);
                setMaxUses(v);
                void create(v, expiresIn);
              }}
            >
              {USE_LIMITS.map((o) => (
                <option key={o.value} value={String(o.value)}>
                  {o.label}
                </option>
              ))}
            </select>
          </label>
          <label class="field">
            <span class="field__label">ИСТЕКАЕТ ЧЕРЕЗ</span>
            <select
              value={String(expiresIn)}
              onChange={(e) => {
                const v = Number(e.currentTarget.value);
                setExpiresIn(v);
                void create(maxUses, v);
              }}
            >
              {EXPIRIES.map((o) => (
                <option key={o.value} value={String(o.value)}>
                  {o.label}
                </option>
              ))}
            </select>
          </label>
        </div>
        {qr && (
          <div class="invite__qr">
            <img src={qr} width={160} height={160} alt="QR-код приглашения" data-testid="invite-qr" />
          </div>
        )}
        <div class="invite-row">
          <code class="invite-row__value" data-testid="invite-code">
            {codeText}
          </code>
          <button
            type="button"
            class="btn btn--ghost btn--small"
            disabled={!usableCode}
            onClick={() => void copy('code', usableCode)}
          >
            {copied === 'code' ? 'Скопировано ✓' : 'Код'}
          </button>
        </div>
        <div class="invite-row">
          <code class="invite-row__value invite-row__value--link" data-testid="invite-link">
            {link ?? '—'}
          </code>
          <button type="button" class="btn btn--ghost btn--small" disabled={!link} onClick={() => void copy('link', link)}>
            {copied === 'link' ? 'Скопировано ✓' : 'Ссылка'}
          </button>
        </div>
        <button type="button" class="btn btn--primary" disabled={busy} onClick={() => void create(maxUses, expiresIn)}>
          Сгенерировать новую ссылку
        </button>
      </div>
    </Modal>
  );
}
