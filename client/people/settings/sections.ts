import type { SettingsSection } from '../../core/appContext';

export interface SectionInfo {
  id: SettingsSection;
  label: string;
  subtitle: string;
}

/** The sections of the settings dialog, in the order of its list. */
export const SECTIONS: readonly SectionInfo[] = [
  { id: 'profile', label: 'Профиль', subtitle: 'Как вас видят другие' },
  { id: 'voice', label: 'Голос и звук', subtitle: 'Устройства и обработка микрофона' },
  { id: 'notifications', label: 'Уведомления', subtitle: 'Что присылать в push' },
  { id: 'privacy', label: 'Приватность', subtitle: 'Блокировки и данные' },
  { id: 'updates', label: 'Обновление', subtitle: 'Проверка версии и установка новых сборок' },
  { id: 'account', label: 'Аккаунт', subtitle: 'Пароль, сессия и удаление' },
];

export function sectionInfo(id: SettingsSection | undefined): SectionInfo {
  return SECTIONS.find((s) => s.id === id) ?? SECTIONS[0];
}

/** A result line of the dialog, remembered with the section it belongs to. */
export interface SettingsMessage {
  section: SettingsSection;
  text: string;
  ok: boolean;
}

export type Report = (text: string, ok: boolean) => void;
