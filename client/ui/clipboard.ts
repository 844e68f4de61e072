/** Writes a text to the system clipboard; answers whether that worked (a refused permission is no error to show). */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
