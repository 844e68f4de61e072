import { signal } from '@preact/signals';

export type Route =
  | { screen: 'home' }
  | { screen: 'messages' }
  | { screen: 'groupConversation'; groupId: string }
  | { screen: 'directConversation'; userId: string }
  | { screen: 'friends' }
  | { screen: 'communities' }
  | { screen: 'community'; id: string; tab: 'overview' | 'discussions' | 'voice' | 'members' | 'audit' }
  | { screen: 'discussion'; id: string; discussionId: string }
  | { screen: 'admin' }
  | { screen: 'join'; code: string };

type Matcher = [RegExp, (m: string[]) => Route];

const seg = '([^/]+)';
// Order matters: the group route is tried before a direct conversation with a user called "group".
const TABLE: Matcher[] = [
  [/^\/$/, () => ({ screen: 'home' })],
  [/^\/messages$/, () => ({ screen: 'messages' })],
  [new RegExp(`^/messages/group/${seg}$`), (m) => ({ screen: 'groupConversation', groupId: m[1] })],
  [new RegExp(`^/messages/${seg}$`), (m) => ({ screen: 'directConversation', userId: m[1] })],
  [/^\/friends$/, () => ({ screen: 'friends' })],
  [/^\/communities$/, () => ({ screen: 'communities' })],
  [new RegExp(`^/communities/${seg}$`), (m) => ({ screen: 'community', id: m[1], tab: 'overview' })],
  [new RegExp(`^/communities/${seg}/discussions$`), (m) => ({ screen: 'community', id: m[1], tab: 'discussions' })],
  [new RegExp(`^/communities/${seg}/discussions/${seg}$`), (m) => ({ screen: 'discussion', id: m[1], discussionId: m[2] })],
  [new RegExp(`^/communities/${seg}/voice$`), (m) => ({ screen: 'community', id: m[1], tab: 'voice' })],
  [new RegExp(`^/communities/${seg}/members$`), (m) => ({ screen: 'community', id: m[1], tab: 'members' })],
  [new RegExp(`^/communities/${seg}/audit$`), (m) => ({ screen: 'community', id: m[1], tab: 'audit' })],
  [/^\/admin$/, () => ({ screen: 'admin' })],
  [new RegExp(`^/join/${seg}$`), (m) => ({ screen: 'join', code: m[1] })],
];

function decode(part: string): string {
  try {
    return decodeURIComponent(part);
  } catch {
    return part;
  }
}

/** Matches a path against the route table; null for anything the table does not know. */
export function matchRoute(path: string): Route | null {
  for (const [re, make] of TABLE) {
    const m = re.exec(path);
    if (m) return make(m.map((p, i) => (i === 0 ? p : decode(p))));
  }
  return null;
}

/** The path held in the address fragment ("#/messages" → "/messages"; empty → "/"). */
export function pathOfHash(hash: string): string {
  const raw = hash.replace(/^#/, '');
  const path = raw.split('?')[0];
  return path === '' ? '/' : path.startsWith('/') ? path : `/${path}`;
}

/** The first path segment, `home` for "/": moving between sections rebuilds the main area. */
export function sectionOf(path: string): string {
  return path.split('/')[1] || 'home';
}

/** The current route, kept in step with the address fragment; unknown routes are replaced by "/". */
export class HashRouter {
  readonly path = signal('/');
  private readonly onChange = () => this.sync();

  start(): void {
    window.addEventListener('hashchange', this.onChange);
    this.sync();
  }

  stop(): void {
    window.removeEventListener('hashchange', this.onChange);
  }

  navigate(path: string): void {
    if (pathOfHash(location.hash) === path) return;
    location.hash = `#${path}`;
  }

  /** Goes to `path` in place of the current history entry, so "back" does not return to it. */
  replace(path: string): void {
    history.replaceState(null, '', `${location.pathname}${location.search}#${path}`);
    this.sync();
  }

  route(): Route {
    return matchRoute(this.path.value) ?? { screen: 'home' };
  }

  private sync(): void {
    const path = pathOfHash(location.hash);
    if (!matchRoute(path)) {
      history.replaceState(null, '', `${location.pathname}${location.search}#/`);
      this.path.value = '/';
      return;
    }
    this.path.value = path;
  }
}
