import type { ComponentChildren } from 'preact';
import { useContext } from 'preact/hooks';
import { ShellContext } from '../../core/appContext';

export interface StoredFileLinkProps {
  /** The stored URL as the message carries it (`/uploads/…`). */
  path: string;
  /** The file's address for this page (with the media token); used only outside the main shell. */
  href: string;
  class: string;
  testId?: string;
  children: ComponentChildren;
}

/**
 * A plain file opened in a new window or the system browser. Inside the shell it asks the service for a
 * single-use address first: the session's media token never lands in a browser's history. The link itself
 * points nowhere else, so the desktop host's link interception does not hand out the token either.
 */
export function StoredFileLink({ path, href, class: className, testId, children }: StoredFileLinkProps) {
  const shell = useContext(ShellContext);
  if (!shell) {
    return (
      <a class={className} href={href} target="_blank" rel="noopener noreferrer" data-testid={testId}>
        {children}
      </a>
    );
  }
  const open = (event: Event) => {
    event.preventDefault();
    shell.api.fileLink(path, shell.token).then(
      ({ url }) => void window.open(url, '_blank', 'noopener,noreferrer'),
      () => undefined,
    );
  };
  return (
    <a class={className} href="#" onClick={open} data-testid={testId}>
      {children}
    </a>
  );
}
