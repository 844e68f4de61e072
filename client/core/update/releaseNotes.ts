/** Release notes as the offer lists them: one item per non-empty line, trimmed; none when absent. */
export function releaseNoteItems(body: string | null | undefined): string[] {
  if (typeof body !== 'string') return [];
  return body
    .split(/\r\n|\r|\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '');
}
