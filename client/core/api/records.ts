import type { UploadDescriptor } from '../transport/transport';

export type Id = string;
/** ISO 8601 UTC text; compared by parsing, never as text. */
export type Timestamp = string;

export interface User {
  id: Id;
  username: string;
  displayName?: string | null;
  avatarUrl?: string | null;
  isAdmin?: boolean;
  isGuest?: boolean;
  dndEnabled?: boolean;
  notifyDm?: boolean;
  notifyMention?: boolean;
  notifyCall?: boolean;
  statusText?: string | null;
  lastSeenAt?: Timestamp | null;
}

export interface FriendRequest {
  id: Id;
  user: User;
}

export interface ConversationSummary {
  user: User;
  lastMessageId?: Id | null;
  lastContent?: string | null;
  lastAt?: Timestamp | null;
  lastAttachmentUrl?: string | null;
  lastAttachmentName?: string | null;
  lastAttachmentType?: string | null;
}

export interface Reaction {
  emoji: string;
  count: number;
  mine?: boolean;
}

export interface AttachmentFields {
  attachmentUrl?: string | null;
  attachmentName?: string | null;
  attachmentType?: string | null;
  attachmentSize?: number | null;
}

export interface ReplyCopy extends AttachmentFields {
  id: Id;
  content: string;
  senderId?: Id;
  sender?: User;
  editedAt?: Timestamp | null;
  deletedAt?: Timestamp | null;
}

export type Delivery = 'sending' | 'sent' | 'read' | 'error';

/** What direct and group messages have alike. */
export interface MessageFields extends AttachmentFields {
  id: Id;
  clientId?: string | null;
  senderId: Id;
  sender?: User;
  content: string;
  createdAt: Timestamp;
  editedAt?: Timestamp | null;
  deletedAt?: Timestamp | null;
  replyToId?: Id | null;
  replyTo?: ReplyCopy | null;
  reactions?: Reaction[];
  pinned?: boolean;
  /** Client-side only. */
  delivery?: Delivery;
}

export interface DirectMessage extends MessageFields {
  recipientId: Id;
  recipient?: User;
  /** Client-side only: the attachment key taken from the envelope. */
  fileKey?: string;
}

export interface GroupMessage extends MessageFields {
  groupId: Id;
}

export interface GroupConversation {
  id: Id;
  name: string;
  ownerId: Id;
  avatarUrl?: string | null;
  members: User[];
  lastMessage?: GroupMessage | null;
  unreadCount?: number;
  updatedAt?: Timestamp;
}

export type MemberRole = 'owner' | 'admin' | 'moderator' | 'member';

export interface Member extends User {
  role?: MemberRole;
  rulesAccepted?: boolean;
}

export interface Channel {
  id: Id;
  name: string;
  type: 'text' | 'voice';
}

export interface Community {
  id: Id;
  name: string;
  ownerId: Id;
  description?: string | null;
  avatarUrl?: string | null;
  bannerUrl?: string | null;
  onboardingEnabled?: boolean;
  rules?: string;
  members?: Member[];
  channels?: Channel[];
}

export interface DiscussionSummary {
  id: Id;
  title: string;
  preview?: string;
  tags?: string[];
  pinned?: boolean;
  author?: User;
  posts?: number;
  updatedAt?: Timestamp;
}

export interface Post {
  id: Id;
  author: User;
  content: string;
  createdAt: Timestamp;
  parentId?: Id;
  attachmentUrl?: string | null;
  attachmentName?: string | null;
  attachmentType?: string | null;
  reactions?: Reaction[];
}

export interface Discussion {
  id: Id;
  title: string;
  tags?: string[];
  pinned?: boolean;
  author?: User;
  createdAt?: Timestamp;
  posts: Post[];
}

export interface CommunityEvent {
  id: Id;
  title: string;
  description?: string;
  startAt: Timestamp;
  durationMin: number;
  channelId?: Id | null;
  going?: number;
  myRsvp?: 'going' | 'declined';
  live?: boolean;
  organizer?: User;
  /** Rows of the upcoming list name their community. */
  serverName?: string;
  serverId?: Id;
}

export interface Invite {
  code: string;
}

export type AuditAction = 'ban' | 'unban' | 'kick' | 'mute' | 'unmute' | 'change_role';

export interface AuditEntry {
  id: Id;
  action: AuditAction;
  adminName: string;
  targetId: Id;
  targetName?: string;
  details?: string;
  createdAt: Timestamp;
}

export interface Announcement {
  id: Id;
  title: string;
  body: string;
  createdAt: Timestamp;
  createdBy: string;
}

export interface SearchHit {
  kind: string;
  id: Id;
  serverId?: Id;
  serverName?: string;
  discussionId?: Id;
  text?: string;
}

export interface LinkPreview {
  title?: string;
  description?: string;
  image?: string;
  site?: string;
}

export interface KeyRecord {
  pubKey?: string;
  encPrivKey?: string;
}

export interface AuthAnswer {
  token: string;
  user: User;
  mediaToken?: string;
}

export interface TokenChangeAnswer {
  token?: string;
  mediaToken?: string;
  mediaRevocationPending?: boolean;
}

export interface ClaimAnswer extends TokenChangeAnswer {
  user: User;
}

export interface HistoryPage<M> {
  messages: M[];
  hasMore?: boolean;
  nextCursor?: string | null;
}

export interface DmHistoryPage extends HistoryPage<DirectMessage> {
  peerReadAt?: Timestamp | null;
}

export type { UploadDescriptor };

/** An ICE server entry in the WebRTC configuration form. */
export interface MediaIceServer {
  urls: string | string[];
  username?: string;
  credential?: string;
}

/** The answer of the media-session request: where and how to reach the media server for one room. */
export interface MediaSession {
  backend: string;
  url: string;
  token: string;
  protocolVersion: number;
  iceServers?: MediaIceServer[];
}
