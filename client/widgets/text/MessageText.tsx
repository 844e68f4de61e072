import { Fragment, type JSX } from 'preact';
import { useState } from 'preact/hooks';
import { ImageViewer } from '../media/ImageViewer';
import { emojiNodes } from './EmojiText';
import { LinkPreviewCard } from './LinkPreviewCard';
import { renderText, type ChannelMap, type MentionChannel, type MentionMap, type Piece } from './pieces';
import { useTextEnv, type TextEnv } from './textEnv';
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

function piece(p: Piece, i: number, large: boolean, props: MessageTextProps, env: TextEnv): JSX.Element {
  switch (p.kind) {
    case 'plain':
      return <Fragment key={i}>{emojiNodes(p.text, large, env.resolveUrl)}</Fragment>;
    case 'codeBlock':
      return (
        <pre key={i} class="md-codeblock">
          <code>{p.text}</code>
        </pre>
      );
    case 'code':
      return <code key={i} class="md-code">{p.text}</code>;
    case 'bold':
      return <strong key={i}>{emojiNodes(p.text, false, env.resolveUrl)}</strong>;
    case 'italic':
      return <em key={i}>{emojiNodes(p.text, false, env.resolveUrl)}</em>;
    case 'strike':
      return <s key={i}>{emojiNodes(p.text, false, env.resolveUrl)}</s>;
    case 'gif':
      return (
        <img
          key={i}
          class={p.sticker ? 'msg-sticker' : 'msg-gif'}
          src={p.url}
          alt={p.sticker ? 'Стикер' : 'GIF'}
          loading="lazy"
          referrerPolicy="no-referrer"
          onClick={(e) => {
            stop(e);
            props.onImage?.(p.url);
          }}
        />
      );
    case 'link':
      return (
        <span key={i} class="msg-link">
          <a href={p.url} target="_blank" rel="noopener noreferrer" onClick={stop}>
            {p.url}
          </a>
          <LinkPreviewCard url={p.url} env={env} />
        </span>
      );
    case 'user':
      return props.onUser ? (
        <button key={i} type="button" class="mention mention--user" onClick={(e) => (stop(e), props.onUser!(p.id))}>
          {p.label}
        </button>
      ) : (
        <span key={i} class="mention mention--user">{p.label}</span>
      );
    case 'channel':
      return p.channel && props.onChannel ? (
        <button key={i} type="button" class="mention mention--channel" onClick={(e) => (stop(e), props.onChannel!(p.channel!))}>
          {p.label}
        </button>
      ) : (
        <span key={i} class="mention mention--channel">{p.label}</span>
      );
    case 'role':
      return <span key={i} class="mention mention--role">{p.label}</span>;
  }
}

/** A message, post or preview text: markup, links with cards, GIFs, mentions and emoji, all as components. */
export function MessageText(props: MessageTextProps) {
  const env = useTextEnv(props.token !== undefined ? { ...props.env, token: props.token } : props.env);
  const { large, pieces } = renderText(props.text, props.mentions, props.channels);
  const [viewing, setViewing] = useState<{ url: string; alt: string } | null>(null);
  const shown = props.onImage ? props : { ...props, onImage: (url: string) => setViewing({ url, alt: pieces.some((p) => p.kind === 'gif' && p.url === url && p.sticker) ? 'Стикер' : 'GIF' }) };
  return (
    <span class={large ? 'msg-text msg-text--emoji' : 'msg-text'}>
      {pieces.map((p, i) => piece(p, i, large, shown, env))}
      {viewing && <ImageViewer src={viewing.url} alt={viewing.alt} onClose={() => setViewing(null)} />}
    </span>
  );
}
