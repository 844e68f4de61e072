import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import type { DirectMessage, User } from '../../core/api/records';
import { useShell } from '../../core/appContext';
import { OpenableAvatar } from '../../widgets/media/AvatarViewer';
import { Avatar } from '../../ui/Avatar';
import { dayLabel, parseTime, timeOfDay } from '../../ui/dates';
import { Icon } from '../../ui/icons/Icon';
import { conversationMentions } from '../../widgets/text/bubbleStyle';
import { MessageText } from '../../widgets/text/MessageText';
import type { MentionMap } from '../../widgets/text/pieces';

/** A pinned message as the panel lists it: its text as the bubble draws it, or its attachment's name. */
function PinnedText({ m, mentions }: { m: DirectMessage; mentions: MentionMap }) {
  if (m.deletedAt) return <>Сообщение удалено</>;
  if (!m.content) return <>{`📎 ${m.attachmentName || 'вложение'}`}</>;
  return <MessageText text={m.content} mentions={mentions} />;
}

export interface CommonCommunity {
  id: string;
  name: string;
}

/** The communities the user shares with the peer, asked again whenever the peer changes; a failure leaves none. */
export function useCommonCommunities(peerId: string): CommonCommunity[] {
  const { api, token } = useShell();
  const [list, setList] = useState<CommonCommunity[]>([]);
  useEffect(() => {
    let live = true;
    setList([]);
    api.getCommonServers(peerId, token).then(
      (servers) => live && setList(servers),
      () => live && setList([]),
    );
    return () => {
      live = false;
    };
  }, [peerId, token]);
  return list;
}

export interface PeerInfoPanelProps {
  peer: User;
  name: string;
  statusLine: string;
  online: boolean;
  pinned: DirectMessage[];
  nameOfSender: (m: DirectMessage) => string;
  onJump: (id: string) => void;
  onUnpin: (m: DirectMessage) => void;
  /** The safety code and the chat materials, which the conversation owns. */
  children?: ComponentChildren;
}

/** What is known about the peer beside the conversation: who, the nickname, pins, shared communities, materials. */
export function PeerInfoPanel({ peer, name, statusLine, online, pinned, nameOfSender, onJump, onUnpin, children }: PeerInfoPanelProps) {
  const { store, router, resolveUrl, gate } = useShell();
  const mentions = conversationMentions([gate.user.value, peer, ...pinned.map((m) => m.sender)]);
  const communities = useCommonCommunities(peer.id);
  const friend = store.friends.value.some((f) => f.id === peer.id);
  const now = new Date();
  return (
    <div class="peer-info" data-testid="peer-info">
      <div class="peer-info__head">
        <OpenableAvatar name={name} src={peer.avatarUrl ? resolveUrl(peer.avatarUrl) : null} size={64} online={online} />
        <b>{name}</b>
        <span>{statusLine}</span>
      </div>
      {friend && (
        <section class="peer-info__section">
          <label class="materials__title" for="peer-nickname">
            Ник для друга
          </label>
          <input
            id="peer-nickname"
            class="input"
            maxLength={32}
            placeholder="Как отображать этого друга"
            value={store.nicknames.value[peer.id] ?? ''}
            onInput={(e) => store.setFriendNickname(peer.id, e.currentTarget.value)}
          />
          <span class="peer-info__hint">Видите только вы</span>
        </section>
      )}
      {pinned.length > 0 && (
        <section class="peer-info__section" aria-label="Закреплённые">
          <h3 class="materials__title">Закреплённые</h3>
          <ul class="peer-info__pins">
            {pinned.map((m) => {
              const at = parseTime(m.createdAt);
              const when = at === null ? '' : `${dayLabel(new Date(at), now)}, ${timeOfDay(new Date(at))}`;
              return (
                <li key={m.id} class="peer-info__pin">
                  {/* The text may hold links and mentions of its own, so it sits beside the jump button, not in it. */}
                  <div class="peer-info__pin-open">
                    <Icon name="pin" size={14} />
                    <span class="peer-info__pin-text" data-testid="pinned-text">
                      <PinnedText m={m} mentions={mentions} />
                    </span>
                    <button type="button" class="link-button peer-info__hint" title="Перейти к сообщению" aria-label="Перейти к сообщению" onClick={() => onJump(m.id)}>
                      {nameOfSender(m)} · {when}
                    </button>
                  </div>
                  <button type="button" class="icon-button" title="Открепить" aria-label="Открепить" onClick={() => onUnpin(m)}>
                    <Icon name="close" size={14} />
                  </button>
                </li>
              );
            })}
          </ul>
        </section>
      )}
      {communities.length > 0 && (
        <section class="peer-info__section" aria-label="Общие сообщества">
          <h3 class="materials__title">Общие сообщества</h3>
          <ul class="peer-info__communities">
            {communities.map((c) => (
              <li key={c.id}>
                <button type="button" class="peer-info__community" onClick={() => router.navigate(`/communities/${c.id}`)}>
                  <Avatar name={c.name} size={28} />
                  <span>{c.name}</span>
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
      {children}
    </div>
  );
}
