import { Component, type JSX } from 'preact';
import { useState } from 'preact/hooks';
import { ShellContext, type ShellContextValue } from '../../core/appContext';
import { ImageViewer } from '../media/ImageViewer';
import { picturesFailedIn, pushTextRuns, watchTextPictures } from './EmojiText';
import { LinkPreviewCard } from './LinkPreviewCard';
import { channelLabel, mentionedChannel, parseText, userLabel, type ChannelMap, type MentionChannel, type MentionMap, type ParsedPiece } from './pieces';
import { textEnvOf, type TextEnv } from './textEnv';
import './text.css';

export interface MessageTextProps {
  text: string;
  mentions?: MentionMap;
  channels?: ChannelMap;
  onUser?: (id: string) => void;
  onChannel?: (channel: MentionChannel) => void;
  /** Opens a GIF or sticker; without it the text opens the image viewer itself, inside the app. */
  onImage?: (url: string) => void;
  token?: string | null;
  env?: Partial<TextEnv>;
}

const stop = (e: Event) => e.stopPropagation();

/** A GIF or sticker that opens the image viewer itself: the only piece of a message text that keeps state. */
function OwnViewerImage({ url, sticker }: { url: string; sticker: boolean }) {
  const [open, setOpen] = useState(false);
  const alt = sticker ? 'Стикер' : 'GIF';
  return (
    <>
      <img
        class={sticker ? 'msg-sticker' : 'msg-gif'}
        src={url}
        alt={alt}
        loading="lazy"
        referrerPolicy="no-referrer"
        onClick={(e) => {
          stop(e);
          setOpen(true);
        }}
      />
      {open && <ImageViewer src={url} alt={alt} onClose={() => setOpen(false)} />}
    </>
  );
}

/** What drawing the pieces of one text learnt on the way. */
interface Drawn {
  /** One of the elements is (or may become) a block. */
  blocks: boolean;
  /** Emoji pictures wait for their addresses. */
  pictures: boolean;
  /** The image names that failed while this text was shown. */
  failedHere: ReadonlySet<string> | undefined;
}

/** Adds the elements of one piece to `out`. */
function pushPiece(out: Array<JSX.Element | string>, p: ParsedPiece, large: boolean, props: MessageTextProps, env: () => TextEnv, drawn: Drawn): void {
  switch (p.kind) {
    case 'plain':
      if (pushTextRuns(out, p.runs, large, drawn.failedHere)) drawn.pictures = true;
      return;
    case 'codeBlock':
      out.push(<pre class="md-codeblock">{p.text}</pre>);
      drawn.blocks = true;
      return;
    case 'code':
      out.push(<code class="md-code">{p.text}</code>);
      return;
    case 'bold':
    case 'italic':
    case 'strike': {
      let text: JSX.Element | string | Array<JSX.Element | string>;
      if (p.runs.length === 1 && typeof p.runs[0] === 'string') text = p.runs[0];
      else {
        const inner: Array<JSX.Element | string> = [];
        if (pushTextRuns(inner, p.runs, false, drawn.failedHere)) drawn.pictures = true;
        text = inner.length === 1 ? inner[0]! : inner;
      }
      out.push(p.kind === 'bold' ? <strong>{text}</strong> : p.kind === 'italic' ? <em>{text}</em> : <s>{text}</s>);
      return;
    }
    case 'gif':
      drawn.blocks = true;
      if (!props.onImage) {
        out.push(<OwnViewerImage url={p.url} sticker={p.sticker} />);
        return;
      }
      out.push(
        <img
          class={p.sticker ? 'msg-sticker' : 'msg-gif'}
          src={p.url}
          alt={p.sticker ? 'Стикер' : 'GIF'}
          loading="lazy"
          referrerPolicy="no-referrer"
          onClick={(e) => {
            stop(e);
            props.onImage!(p.url);
          }}
        />,
      );
      return;
    case 'link': {
      const e = env();
      out.push(
        <a class="msg-link" href={p.url} target="_blank" rel="noopener noreferrer" onClick={stop}>
          {p.url}
        </a>,
      );
      // A card is asked for only where one can come: with a token and a way to ask.
      if (!e.token || !e.getLinkPreview) return;
      out.push(<LinkPreviewCard url={p.url} env={e} />);
      drawn.blocks = true;
      return;
    }
    case 'user': {
      const label = userLabel(p.id, props.mentions);
      out.push(
        props.onUser ? (
          <button type="button" class="mention mention--user" onClick={(e) => (stop(e), props.onUser!(p.id))}>
            {label}
          </button>
        ) : (
          <span class="mention mention--user">{label}</span>
        ),
      );
      return;
    }
    case 'channel': {
      const channel = mentionedChannel(p.id, props.channels);
      const label = channelLabel(channel);
      out.push(
        channel && props.onChannel ? (
          <button type="button" class="mention mention--channel" onClick={(e) => (stop(e), props.onChannel!(channel))}>
            {label}
          </button>
        ) : (
          <span class="mention mention--channel">{label}</span>
        ),
      );
      return;
    }
    case 'role':
      out.push(<span class="mention mention--role">{p.label}</span>);
      return;
  }
}

/**
 * A message, post or preview text: markup, links with cards, GIFs, mentions and emoji, all as components. A history
 * draws thousands of these: the text is parsed once (see `parseText`) and drawn as one flat run of elements, with no
 * hook of its own (the shell's context comes as `contextType`) and no wrapper a piece can do without, and only a
 * link's card or a GIF that opens its own viewer is a component. A text holding a block (a code block, a GIF, a
 * link's card) is a block itself: inline, the engine would wrap its runs in anonymous blocks and lay the text out
 * twice over. A text whose emoji pictures wait for their addresses carries the one ref that gives them.
 */
export function MessageText(this: unknown, props: MessageTextProps, shell?: ShellContextValue | null) {
  // Preact calls a function component on its instance, which redraws the text when one of its pictures fails.
  const self = this instanceof Component ? this : null;
  let env: TextEnv | null = null;
  const envOnce = () => (env ??= textEnvOf(shell, props.token !== undefined ? { ...props.env, token: props.token } : props.env));
  const { large, pieces } = parseText(props.text);
  const out: Array<JSX.Element | string> = [];
  const drawn: Drawn = { blocks: false, pictures: false, failedHere: picturesFailedIn(self) };
  for (const p of pieces) pushPiece(out, p, large, props, envOnce, drawn);
  const kind = large ? ' msg-text--emoji' : drawn.blocks ? ' msg-text--blocks' : '';
  const children = out.length === 1 ? out[0] : out;
  // The ref only where pictures wait: a `ref` among an element's props costs a copy of them.
  return drawn.pictures ? (
    <span class={`msg-text${kind}`} ref={watchTextPictures(envOnce().resolveUrl, self)}>
      {children}
    </span>
  ) : (
    <span class={`msg-text${kind}`}>{children}</span>
  );
}
MessageText.contextType = ShellContext;
