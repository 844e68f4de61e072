import { useEffect, useState } from 'preact/hooks';
import type { LinkPreview } from '../../core/api/records';
import { useTextEnv, type TextEnv } from './textEnv';

const MAX_REMEMBERED = 200;
// One request per link while the client runs, so scrolling a history back and forth does not ask again.
const requests = new Map<string, Promise<LinkPreview | null>>();

function previewOf(url: string, env: TextEnv): Promise<LinkPreview | null> {
  let p = requests.get(url);
  if (!p) {
    p = env.getLinkPreview!(url, env.token!).then(
      (answer) => (answer && typeof answer === 'object' ? answer : null),
      () => null,
    );
    if (requests.size >= MAX_REMEMBERED) requests.delete(requests.keys().next().value!);
    requests.set(url, p);
    // A failure is not remembered: the link may answer later.
    void p.then((v) => v === null && requests.get(url) === p && requests.delete(url));
  }
  return p;
}

const text = (v: unknown) => (typeof v === 'string' && v.trim() ? v : '');
const webUrl = (v: unknown) => (typeof v === 'string' && /^https?:\/\//i.test(v) ? v : '');

/** The card under a link: nothing until an answer with a title or a description arrives. */
export function LinkPreviewCard({ url, token, env: given }: { url: string; token?: string | null; env?: Partial<TextEnv> }) {
  const env = useTextEnv(token !== undefined ? { ...given, token } : given);
  const [preview, setPreview] = useState<LinkPreview | null>(null);
  useEffect(() => {
    setPreview(null);
    if (!env.token || !env.getLinkPreview) return;
    let live = true;
    void previewOf(url, env).then((p) => live && setPreview(p));
    return () => {
      live = false;
    };
  }, [url, env.token]);

  if (!preview) return null;
  const title = text(preview.title);
  const description = text(preview.description);
  if (!title && !description) return null;
  const image = webUrl(preview.image);
  const site = text(preview.site);
  return (
    <div class="link-card" data-testid="link-card">
      {image && <img class="link-card__image" src={image} alt="" loading="lazy" referrerPolicy="no-referrer" />}
      <div class="link-card__body">
        {site && <div class="link-card__site">{site}</div>}
        {title && (
          <a class="link-card__title" href={url} target="_blank" rel="noopener noreferrer">
            {title}
          </a>
        )}
        {description && <div class="link-card__description">{description}</div>}
      </div>
    </div>
  );
}
