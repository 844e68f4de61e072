import { useEffect, useRef, useState } from 'preact/hooks';
import { Logo } from '../../ui/Logo';
import type { SessionGate } from './gate';

type Mode = 'login' | 'register';

const FEATURES: Array<[string, string]> = [
  ['Сообщения', 'Личные и групповые чаты, файлы, реакции и голосовые сообщения'],
  ['Сообщества', 'Обсуждения, роли, правила и инструменты модерации'],
  ['Звонки', 'Голосовая и видеосвязь, а также пространственные аудиокомнаты'],
  ['На всех устройствах', 'Веб-версия, приложения для Windows и Android'],
];

export interface SignInScreenProps {
  gate: SessionGate;
  desktop: boolean;
  android: boolean;
  resolveUrl: (path: string) => string;
  serviceOrigin: string;
}

export function SignInScreen({ gate, desktop, android, resolveUrl, serviceOrigin }: SignInScreenProps) {
  const compact = desktop || android;
  const [mode, setMode] = useState<Mode>('login');
  const [username, setUsername] = useState('');
  const [displayName, setDisplayName] = useState('');
  const [password, setPassword] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const userField = useRef<HTMLInputElement>(null);

  useEffect(() => userField.current?.focus(), [mode]);

  const run = async (action: () => Promise<{ ok: boolean; message?: string }>) => {
    setError('');
    setBusy(true);
    try {
      const outcome = await action();
      if (!outcome.ok) setError(outcome.message || 'Что-то пошло не так');
    } finally {
      setBusy(false);
    }
  };

  const submit = (e: Event) => {
    e.preventDefault();
    if (busy) return;
    void run(() => gate.signIn(mode, username, password, displayName));
  };

  const toggle = () => {
    setMode(mode === 'login' ? 'register' : 'login');
    setError('');
  };

  return (
    <div class={compact ? 'signin signin--compact' : 'signin'}>
      {!compact && (
        <section class="signin__intro">
          <div class="signin__brand">
            <Logo size={40} />
            <span>Solmarek</span>
          </div>
          <p class="signin__tagline">Общение без лишнего шума</p>
          <h1>Solmarek — мессенджер для общения и сообществ</h1>
          <p class="signin__lead">
            Личные и групповые сообщения, обсуждения, голосовые комнаты и видеозвонки в одном приложении.
          </p>
          <ul class="signin__features">
            {FEATURES.map(([title, line]) => (
              <li key={title}>
                <b>{title}</b>
                <span>{line}</span>
              </li>
            ))}
          </ul>
          <a class="signin__more" href="/about.html">
            Подробнее о возможностях Solmarek →
          </a>
        </section>
      )}
      <form class="signin__card" onSubmit={submit} noValidate>
        {!compact && (
          <div class="signin__biglogo">
            <Logo size={64} />
          </div>
        )}
        <div class="signin__narrow-heading">
          <p class="signin__tagline">Общение без лишнего шума</p>
          <p class="signin__narrow-title">Solmarek — мессенджер для общения и сообществ</p>
        </div>
        <div class="signin__product">Solmarek</div>
        <div class="signin__subtitle">{mode === 'login' ? 'С возвращением!' : 'Создай аккаунт'}</div>

        <label class="field">
          <span class="field__label">{mode === 'login' ? 'Имя пользователя' : 'Логин (для входа)'}</span>
          <input
            ref={userField}
            name="username"
            autoComplete="username"
            placeholder="например, alex"
            value={username}
            onInput={(e) => setUsername(e.currentTarget.value)}
          />
        </label>
        {mode === 'register' && (
          <label class="field">
            <span class="field__label">Ник для отображения (необязательно)</span>
            <input
              name="displayName"
              placeholder="как тебя видят в чатах"
              value={displayName}
              onInput={(e) => setDisplayName(e.currentTarget.value)}
            />
          </label>
        )}
        <label class="field">
          <span class="field__label">Пароль</span>
          <input
            name="password"
            type="password"
            autoComplete={mode === 'login' ? 'current-password' : 'new-password'}
            placeholder="минимум 6 символов"
            value={password}
            onInput={(e) => setPassword(e.currentTarget.value)}
          />
        </label>

        {error && (
          <div class="form-error" role="alert">
            {error}
          </div>
        )}
        <button class="btn btn--primary btn--block" type="submit" disabled={busy}>
          {busy ? 'Подождите…' : mode === 'login' ? 'Войти' : 'Зарегистрироваться'}
        </button>
        <div class="divider">
          <span>или</span>
        </div>
        <button
          class="btn btn--ghost btn--block"
          type="button"
          disabled={busy}
          onClick={() => void run(() => gate.signInAsGuest())}
        >
          <Logo size={18} />
          Заглянуть как гость — без регистрации
        </button>
        <button class="link-button signin__toggle" type="button" onClick={toggle}>
          {mode === 'login' ? 'Нет аккаунта? Создать' : 'Уже есть аккаунт? Войти'}
        </button>

        <div class="signin__links">
          {!android && <a href={resolveUrl('/download/solmarek.apk')}>Скачать приложение для Android</a>}
          {!android && !desktop && (
            <a href={resolveUrl('/download/solmarek-quillon-setup.exe')}>Скачать приложение для Windows</a>
          )}
          <a href={`${serviceOrigin}/privacy.html`} target="_blank" rel="noopener noreferrer">
            Политика конфиденциальности
          </a>
        </div>
      </form>
    </div>
  );
}
