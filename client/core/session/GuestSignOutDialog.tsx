import { ConfirmDialog } from '../../ui/Modal';

export function GuestSignOutDialog({ onStay, onLeave }: { onStay: () => void; onLeave: () => void }) {
  return (
    <ConfirmDialog
      title="Выйти из гостевого аккаунта?"
      lines={[
        'Это гостевой аккаунт — у него нет пароля. После выхода войти в него снова будет невозможно: переписка, друзья и сообщества потеряются безвозвратно.',
        'Чтобы сохранить аккаунт, сначала закрепи логин и пароль: Настройки → Аккаунт.',
      ]}
      cancelLabel="Остаться"
      confirmLabel="Всё равно выйти"
      danger
      onCancel={onStay}
      onConfirm={onLeave}
    />
  );
}
