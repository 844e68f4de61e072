import type { JSX } from 'preact';
import { useState } from 'preact/hooks';
import { ShellContext, type ShellContextValue } from '../../core/appContext';
import { ImageViewer } from '../media/ImageViewer';
import { pushEmojiText } from './EmojiText';
import { LinkPreviewCard } from './LinkPreviewCard';
import { renderText, type ChannelMap, type MentionChannel, type MentionMap, type Piece } from './pieces';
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

/** Adds the elements of one piece to `out`; true when one of them is (or may become) a block. */
function pushPiece(out: Array<JSX.Element | string>, p: Piece, large: boolean, props: MessageTextProps, env: () => TextEnv): boolean {
  switch (p.kind) {
    case 'plain':
      pushEmojiText(out, p.text, large, env().resolveUrl);
      return false;
    case 'codeBlock':
      out.push(<pre class="md-codeblock">{p.text}</pre>);
      return true;
    case 'code':
      out.push(<code class="md-code">{p.text}</code>);
      return false;
    case 'bold':
    case 'italic':
    case 'strike': {
      const inner: Array<JSX.Element | string> = [];
      pushEmojiText(inner, p.text, false, env().resolveUrl);
      const text = inner.length === 1 ? inner[0] : inner;
      out.push(p.kind === 'bold' ? <strong>{text}</strong> : p.kind === 'italic' ? <em>{text}</em> : <s>{text}</s>);
      return false;
    }
    case 'gif':
      if (!props.onImage) {
        out.push(<OwnViewerImage url={p.url} sticker={p.sticker} />);
        return true;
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
      return true;
    case 'link': {
      const e = env();
      out.push(
        <a class="msg-link" href={p.url} target="_blank" rel="noopener noreferrer" onClick={stop}>
          {p.url}
        </a>,
      );
      // A card is asked for only where one can come: with a token and a way to ask.
      if (!e.token || !e.getLinkPreview) return false;
      out.push(<LinkPreviewCard url={p.url} env={e} />);
      return true;
    }
    case 'user':
      out.push(
        props.onUser ? (
          <button type="button" class="mention mention--user" onClick={(e) => (stop(e), props.onUser!(p.id))}>
            {p.label}
          </button>
        ) : (
          <span class="mention mention--user">{p.label}</span>
        ),
      );
      return false;
    case 'channel':
      out.push(
        p.channel && props.onChannel ? (
          <button type="button" class="mention mention--channel" onClick={(e) => (stop(e), props.onChannel!(p.channel!))}>
            {p.label}
          </button>
        ) : (
          <span class="mention mention--channel">{p.label}</span>
        ),
      );
      return false;
    case 'role':
      out.push(<span class="mention mention--role">{p.label}</span>);
      return false;
  }
}

/**
 * A message, post or preview text: markup, links with cards, GIFs, mentions and emoji, all as components. A history
 * draws thousands of these: the text is one flat run of elements, with no hook of its own (the shell's context comes
 * as `contextType`) and no wrapper a piece can do without, and only a link's card or a GIF that opens its own viewer
 * is a component. A text holding a block (a code block, a GIF, a link's card) is a block itself: inline, the engine would wrap its
 * runs in anonymous blocks and lay the text out twice over.
 */
export function MessageText(props: MessageTextProps, shell?: ShellContextValue | null) {
  let env: TextEnv | null = null;
  const envOnce = () => (env ??= textEnvOf(shell, props.token !== undefined ? { ...props.env, token: props.token } : props.env));
  const { large, pieces } = renderText(props.text, props.mentions, props.channels);
  const out: Array<JSX.Element | string> = [];
  let blocks = false;
  for (const p of pieces) blocks = pushPiece(out, p, large, props, envOnce) || blocks;
  const kind = large ? ' msg-text--emoji' : blocks ? ' msg-text--blocks' : '';
  return <span class={`msg-text${kind}`}>{out.length === 1 ? out[0] : out}</span>;
}
MessageText.contextType = ShellContext;
