import type { EncryptionStatus } from './status';

export const LOCKED_PLACEHOLDER = '🔒 Зашифровано — войдите заново, чтобы прочитать';
export const UNREADABLE_PLACEHOLDER = '🔒 Не удалось расшифровать';
/** Asked by the sender when sealing fails or a file key has no shared key to travel with. */
export const SEND_UNENCRYPTED_QUESTION = 'Не удалось зашифровать сообщение сквозным шифрованием. Отправить без E2EE?';

export const STATUS_TEXTS: Readonly<Record<EncryptionStatus, string>> = {
  active:
    'Сквозное шифрование активно — текст шифруется на устройстве. Ключ собеседника приходит с сервера без сверки отпечатков',
  'peer-not-ready': 'Собеседник ещё не настроил шифрование — сообщения защищены только на сервере',
  unavailable: 'Шифрование недоступно на этом устройстве — попробуйте перезайти',
};
