// Byte sizes as every screen words them (attachments, the administration console).

/** "512 Б", "12 КБ", "3.4 МБ", "1.2 ГБ": binary units, a full stop as the decimal separator. */
export function fileSizeText(bytes: number): string {
  const n = Math.max(0, bytes);
  if (n < 1024) return `${Math.round(n)} Б`;
  if (n < 1024 * 1024) return `${Math.round(n / 1024)} КБ`;
  if (n < 1024 ** 3) return `${(n / 1024 ** 2).toFixed(1)} МБ`;
  return `${(n / 1024 ** 3).toFixed(1)} ГБ`;
}
