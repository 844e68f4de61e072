/** How a message without text is summarised in lists, by its attachment's type. */
export function attachmentLabel(url?: string | null, name?: string | null, type?: string | null): string {
  if (!url && !name) return '';
  const t = (type ?? '').toLowerCase();
  if (t.startsWith('audio/')) return 'Голосовое сообщение';
  if (t === 'image/gif') return 'GIF';
  if (t.startsWith('image/')) return 'Изображение';
  if (t.startsWith('video/')) return 'Видео';
  return name ? `📎 ${name}` : '📎 Вложение';
}
