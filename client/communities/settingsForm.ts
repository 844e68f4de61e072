import type { Community } from '../core/api/records';

export const IMAGE_MAX_BYTES = 5 * 1024 * 1024;
export const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/webp'];

export interface SettingsForm {
  name: string;
  description: string;
  avatarUrl: string | null;
  bannerUrl: string | null;
  onboardingEnabled: boolean;
  rules: string;
}

/** The form as the dialog opens: absent texts are empty, absent images none, the rules check off. */
export function formOf(server: Community): SettingsForm {
  return {
    name: server.name,
    description: server.description ?? '',
    avatarUrl: server.avatarUrl ?? null,
    bannerUrl: server.bannerUrl ?? null,
    onboardingEnabled: server.onboardingEnabled ?? false,
    rules: server.rules ?? '',
  };
}

/** Saving needs a name of at least two characters once trimmed. */
export function canSave(form: SettingsForm): boolean {
  return form.name.trim().length >= 2;
}

/** Why a chosen image is refused before uploading, or null when it may go. */
export function imageRefusal(file: { size: number; type: string }): string | null {
  if (file.size > IMAGE_MAX_BYTES) return 'Файл слишком большой (до 5 МБ)';
  return null;
}
