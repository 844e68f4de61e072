import type { Component, JSX } from 'preact';
import { emojiImagePath, splitEmoji } from './emoji';
import type { EmojiRun } from './pieces';
import { useTextEnv } from './textEnv';

// Image names that failed once are shown as text at once next time, without another request.
const failedImages = new Set<string>();

// One listener for every emoji picture (load errors do not bubble, but they pass the document while
// capturing): a message can hold many emoji, and each would otherwise carry its own handler. Copying goes by
// the same road: see `showCopiedPictures`.
function installErrorListener(): void {
  if (listening || typeof document === 'undefined') return;
  listening = true;
  document.addEventListener(
    'error',
    (e) => {
      const img = e.target as HTMLElement | null;
      if (!(img instanceof HTMLImageElement) || !img.classList.contains('emoji')) return;
      // The image name from the emoji itself, whatever the address rule added around it.
      const label = img.getAttribute('aria-label');
      let path: string | null = label === null ? null : emojiImagePath(label);
      if (path === null) {
        try {
          path = new URL(img.src).pathname;
        } catch {
          /* an unparsable address is not remembered */
        }
      }
      if (path !== null) failedImages.add(path);
      // The picture gives way to the emoji text: kept beside it in lists and pickers; in a message text, drawn there
      // by the text itself once told (see `pushTextRuns`). A later render draws the text alone. A message text with
      // no component to tell keeps the broken picture, which the engine draws as its `alt`.
      const text = img.closest(WATCHED_TEXT);
      if (!text) return void img.classList.add('emoji--failed');
      const owner = textOwners.get(text);
      if (!owner || path === null) return;
      img.classList.add('emoji--failed');
      let failed = failedIn.get(owner);
      if (!failed) failedIn.set(owner, (failed = new Set()));
      failed.add(path);
      owner.forceUpdate();
    },
    true,
  );
  document.addEventListener('copy', showCopiedPictures, true);
}
let listening = false;

/**
 * Adds one emoji of a list, a picker or a preview to `out`: its picture, shown at once (lazily) with the emoji as
 * `alt`; when the picture failed once, the emoji as text. Plain elements, no component: lists hold many emoji.
 */
export function pushEmoji(out: Array<JSX.Element | string>, emoji: string, large: boolean | undefined, resolveUrl: (p: string) => string): void {
  const path = emojiImagePath(emoji);
  installErrorListener();
  if (failedImages.has(path)) {
    out.push(<span class={large ? 'emoji-text emoji-text--large' : 'emoji-text'}>{emoji}</span>);
    return;
  }
  out.push(
    <img key={out.length + path} class={large ? 'emoji emoji--large' : 'emoji'} aria-label={emoji} alt={emoji} loading="lazy" src={resolveUrl(path)} />,
    <span class={large ? 'emoji-copy emoji-copy--large' : 'emoji-copy'}>{emoji}</span>,
  );
}

/** Adds a plain text to `out`, its emoji drawn as pictures shown at once; a text without emoji stays one string. */
export function pushEmojiText(out: Array<JSX.Element | string>, text: string, large: boolean | undefined, resolveUrl: (p: string) => string): void {
  for (const p of splitEmoji(text)) {
    if (p.kind === 'emoji') pushEmoji(out, p.text, large, resolveUrl);
    else out.push(p.text);
  }
}

/**
 * Adds the runs of a message text to `out`: text as it is, and each emoji as a picture holding its own text. The
 * picture is a replaced element, so the text inside it is never drawn nor laid out, yet it keeps the emoji in the
 * element's text; a picture with its text beside it would be a second element per emoji. A screen reader has the
 * emoji from `aria-label` all along; copying takes it from the picture's `alt`, given with its address. The picture
 * carries nothing else: its address (and `alt` and `loading` with it) waits until its text nears the view (see
 * `watchTextPictures`), and is then made from its label. An address set at once costs an image load's set-up per
 * emoji even for the thousands of rows no one looks at, and a picture with an `alt` but no address is drawn as a
 * broken one holding that text; a label draws nothing.
 * A picture that failed while its text was shown (`failedHere`) is hidden and its emoji drawn as text beside it; one
 * that failed before is text alone. The picture is keyed by its place and its image within the text, so a changed
 * emoji is a new element, never an old one with a new label and the old picture. True when a picture waits for its
 * address.
 */
export function pushTextRuns(
  out: Array<JSX.Element | string>,
  runs: ReadonlyArray<string | EmojiRun>,
  large: boolean,
  failedHere?: ReadonlySet<string>,
): boolean {
  let pictures = false;
  for (const r of runs) {
    if (typeof r === 'string') {
      out.push(r);
      continue;
    }
    installErrorListener();
    if (failedHere?.has(r.path)) {
      out.push(
        <img key={out.length + r.path} class={large ? 'emoji emoji--large emoji--failed' : 'emoji emoji--failed'} aria-label={r.emoji} />,
        <span class={large ? 'emoji-copy emoji-copy--large' : 'emoji-copy'}>{r.emoji}</span>,
      );
    } else if (failedImages.has(r.path)) {
      out.push(<span class={large ? 'emoji-text emoji-text--large' : 'emoji-text'}>{r.emoji}</span>);
    } else {
      out.push(
        <img key={out.length + r.path} class={large ? 'emoji emoji--large' : 'emoji'} aria-label={r.emoji}>
          {r.emoji}
        </img>,
      );
      pictures = true;
    }
  }
  return pictures;
}

/** The message text that holds emoji pictures waiting for their addresses. */
const WATCHED_TEXT = '.msg-text';
/** How near the view a text comes before its pictures are asked for: about a screen ahead either way. */
const NEAR_VIEW = '100% 0px';
/** Texts that came near the view once: a picture added to one later is shown at once. */
const nearTexts = new WeakSet<Element>();
/** Texts that hold waiting pictures, each with the address rule of its pictures. */
const textResolvers = new WeakMap<Element, (p: string) => string>();
/** Texts that hold pictures, each with the component that draws it; the image names that failed in each. */
const textOwners = new WeakMap<Element, Component>();
const failedIn = new WeakMap<Component, Set<string>>();
let watcher: IntersectionObserver | null | undefined;
/** The pictures of message texts that wait for their addresses. */
const WAITING = 'img.emoji:not([src])';

/** The image names that failed while the message text drawn by `owner` was shown: it draws those emoji as text. */
export function picturesFailedIn(owner: Component | null): ReadonlySet<string> | undefined {
  return owner ? failedIn.get(owner) : undefined;
}

function showPicture(img: HTMLImageElement, resolveUrl: (p: string) => string): void {
  const label = img.getAttribute('aria-label');
  if (label === null || img.hasAttribute('src')) return;
  img.alt = label;
  // Lazy as well, for the pictures of a long text that reach beyond the view.
  img.setAttribute('loading', 'lazy');
  img.setAttribute('src', resolveUrl(emojiImagePath(label)));
}

function showPictures(text: Element, resolveUrl: (p: string) => string): void {
  for (const img of text.querySelectorAll<HTMLImageElement>(WAITING)) showPicture(img, resolveUrl);
}

/**
 * A copy takes an emoji from its picture's `alt`; pictures still waiting for their text to near the view have
 * none, so those inside the selection are shown first (the engine copies after this listener returns).
 */
function showCopiedPictures(): void {
  const selection = document.getSelection();
  if (!selection) return;
  for (let i = 0; i < selection.rangeCount; i++) {
    const range = selection.getRangeAt(i);
    const within = range.commonAncestorContainer;
    const holder = within instanceof Element ? within : within.parentElement;
    if (!holder) continue;
    for (const img of holder.querySelectorAll<HTMLImageElement>(WAITING)) {
      if (!range.intersectsNode(img)) continue;
      const text = img.closest(WATCHED_TEXT);
      const resolveUrl = text && textResolvers.get(text);
      if (resolveUrl) showPicture(img, resolveUrl);
    }
  }
}

function nearView(entries: IntersectionObserverEntry[]): void {
  for (const entry of entries) {
    if (!entry.isIntersecting) continue;
    const text = entry.target;
    nearTexts.add(text);
    watcher?.unobserve(text);
    const resolveUrl = textResolvers.get(text);
    if (resolveUrl) showPictures(text, resolveUrl);
  }
}

function watchText(text: Element, resolveUrl: (p: string) => string): void {
  if (watcher === undefined) {
    // The margin applies to the window and, where the engine knows `scrollMargin`, to the scrolling list too.
    const near = { rootMargin: NEAR_VIEW, scrollMargin: NEAR_VIEW } as IntersectionObserverInit;
    watcher = typeof IntersectionObserver === 'function' ? new IntersectionObserver(nearView, near) : null;
  }
  const watched = textResolvers.has(text);
  textResolvers.set(text, resolveUrl);
  if (!watcher || nearTexts.has(text)) return showPictures(text, resolveUrl);
  if (!watched) watcher.observe(text);
}

/**
 * The ref of a message text holding waiting pictures (see `pushTextRuns`), drawn by the component `owner`: the
 * pictures get their addresses at once where no text is watched (an engine without intersection observers), else
 * when the text first comes near the view. One observer watches texts, not pictures, and one entry per text that
 * holds emoji. A new ref on every render, so that pictures added to a text already near the view are shown at once.
 */
export function watchTextPictures(resolveUrl: (p: string) => string, owner: Component | null): (text: Element | null) => void {
  return (text) => {
    if (!text) return;
    if (owner) textOwners.set(text, owner);
    watchText(text, resolveUrl);
  };
}

export function emojiNodes(text: string, large: boolean | undefined, resolveUrl: (p: string) => string): Array<JSX.Element | string> {
  const out: Array<JSX.Element | string> = [];
  pushEmojiText(out, text, large, resolveUrl);
  return out;
}

/** Plain text with its emoji drawn as images; everything else stays text. */
export function EmojiText({ text, large, resolveUrl }: { text: string; large?: boolean; resolveUrl?: (p: string) => string }) {
  const env = useTextEnv(resolveUrl ? { resolveUrl } : undefined);
  return <>{emojiNodes(text, large, env.resolveUrl)}</>;
}

/** A single emoji (a picker button's face). */
export function EmojiImage({ emoji, large, resolveUrl }: { emoji: string; large?: boolean; resolveUrl: (p: string) => string }) {
  const out: Array<JSX.Element | string> = [];
  pushEmoji(out, emoji, large, resolveUrl);
  return <>{out}</>;
}
