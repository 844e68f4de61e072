import type { IncomingMessage, Server as HttpServer } from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocketServer, type RawData, type WebSocket } from 'ws';
import {
  ReceiverEstimatedMaxBitrate,
  RTCPeerConnection,
  RtcpPayloadSpecificFeedback,
  useOPUS,
  useVP8,
  type MediaStreamTrack,
  type RTCIceCandidate,
  type RTCRtpTransceiver,
  type RtcpPacket,
  type RtpPacket,
} from 'werift';
import { originAllowed } from '../http/cors.js';
import { newId } from '../util/ids.js';
import { WindowLimit } from '../util/windowLimit.js';
import type { RoomGrant, RoomTokens } from './roomTokens.js';
import type { ForwardingStats } from './forwardingStats.js';
import {
  MEDIA_PROTOCOL_VERSION,
  MEDIA_SOURCES,
  parseAnswer,
  parseCandidate,
  parseMediaState,
  parseSignal,
  signalTexts,
  type MediaSource,
  type MediaState,
} from './signals.js';

export const MEDIA_SIGNAL_PATH = '/media/signal';
const AUTH_TIMEOUT_MS = 10_000;
const MAX_FRAME_BYTES = 256 * 1024;
// A burst of PLIs from several subscribers would make the publisher send keyframe after keyframe.
const KEYFRAME_REQUEST_GAP_MS = 500;
/** At most this many people in one room (the spatial room shows "N / 50"). */
export const ROOM_CAPACITY = 50;
/** One person in one room from at most this many devices at once. */
export const DEVICES_PER_ROOM = 2;
// Per participant and window: far above what one client sends (a few candidates, a state per click).
const SIGNAL_LIMITS = { candidate: 60, state: 30, answer: 30 } as const;
const SIGNAL_WINDOW_MS = 10_000;
/** The close code of a participant put out because their access ended. */
export const EVICTED_CODE = 4003;

/** Who a participant is, as the others see them. */
export interface ParticipantIdentity {
  username: string;
  displayName: string;
  avatarUrl: string | null;
}

export interface MediaServerOptions {
  tokens: RoomTokens;
  /** The admitted user's public record; undefined when the account is gone. */
  identify(userId: string): ParticipantIdentity | undefined;
  /**
   * Checked again at admission, with the session behind the token: a token may outlive a membership or a
   * sign-in by its short lifetime.
   */
  mayEnter(grant: RoomGrant): boolean;
  /** When given, every forwarded packet's delay inside the server is recorded here. */
  forwardingStats?: ForwardingStats;
  /** People one room holds at once (ROOM_CAPACITY unless given). */
  roomCapacity?: number;
}

interface Forward {
  publisherId: string;
  source: MediaSource;
  trackId: string;
  transceiver: RTCRtpTransceiver;
  stopFeedback: () => void;
}

/** A section whose publisher left, kept for the next publisher of its kind. */
interface IdleSection {
  transceiver: RTCRtpTransceiver;
  since: number;
}

const kindOf = (source: MediaSource) => (source === 'microphone' ? 'audio' : 'video');

// Only Opus and VP8, so a publisher's RTP goes to every subscriber as it is, with no transcoding.
const peerConfig = () => ({
  codecs: { audio: [useOPUS()], video: [useVP8()] },
  iceServers: [],
  // werift leaves loopback out of its host candidates unless it is named.
  iceAdditionalHostAddresses: ['127.0.0.1'],
  bundlePolicy: 'max-bundle' as const,
});

class Participant {
  readonly id = newId();
  readonly pc = new RTCPeerConnection(peerConfig());
  state: MediaState = { micMuted: true, cameraOn: false, screenOn: false };
  /** The three publish slots, first in the first offer: microphone, camera, screen. */
  readonly slots: Record<MediaSource, RTCRtpTransceiver>;
  readonly incoming: Partial<Record<MediaSource, MediaStreamTrack>> = {};
  /** What this participant receives from the others, by publisher id and source. */
  readonly forwards = new Map<string, Forward>();
  /** Sections of publishers who left, idle until the next publisher of their kind takes them over. */
  private readonly idle: Record<'audio' | 'video', IdleSection[]> = { audio: [], video: [] };
  /** Signals after admission, per kind: a client sends a handful, a flood is refused. */
  readonly signalLimits = {
    candidate: new WindowLimit(SIGNAL_LIMITS.candidate, SIGNAL_WINDOW_MS),
    state: new WindowLimit(SIGNAL_LIMITS.state, SIGNAL_WINDOW_MS),
    answer: new WindowLimit(SIGNAL_LIMITS.answer, SIGNAL_WINDOW_MS),
  };
  private offerInFlight = false;
  private offerWanted = false;
  private offerSent = false;
  private heldCandidates: RTCIceCandidate[] = [];
  private lastKeyframeRequest = new Map<MediaSource, number>();
  closed = false;

  constructor(
    readonly room: Room,
    /** Who was admitted, to which room, on which sign-in: checked again whenever access may have changed. */
    readonly grant: RoomGrant,
    readonly identity: ParticipantIdentity,
    private readonly socket: WebSocket,
  ) {
    this.slots = {
      microphone: this.pc.addTransceiver('audio', { direction: 'recvonly' }),
      camera: this.pc.addTransceiver('video', { direction: 'recvonly' }),
      screen: this.pc.addTransceiver('video', { direction: 'recvonly' }),
    };
    for (const source of MEDIA_SOURCES) {
      this.slots[source].onTrack.subscribe((track) => this.receive(source, track));
    }
    this.pc.onIceCandidate.subscribe((candidate) => {
      if (!candidate) return;
      // werift gathers before the offer has gone out; a candidate the client sees first has no section yet.
      if (this.offerSent) this.send('candidate', candidate.toJSON());
      else this.heldCandidates.push(candidate);
    });
    this.pc.connectionStateChange.subscribe((state) => {
      // A newly connected subscriber needs a keyframe from every camera and screen it receives.
      if (state === 'connected') for (const f of this.forwards.values()) this.room.requestKeyframe(f.publisherId, f.source);
    });
  }

  send(event: string, data: unknown): void {
    if (this.socket.readyState === this.socket.OPEN) this.socket.send(JSON.stringify({ event, data }));
  }

  record() {
    return {
      participantId: this.id,
      username: this.identity.username,
      displayName: this.identity.displayName,
      avatarUrl: this.identity.avatarUrl,
      ...this.state,
    };
  }

  private receive(source: MediaSource, track: MediaStreamTrack): void {
    this.incoming[source] = track;
    track.onReceiveRtp.subscribe((rtp: RtpPacket) => this.room.forwardRtp(this.id, source, rtp));
  }

  requestKeyframe(source: MediaSource): void {
    const track = this.incoming[source];
    if (!track || track.ssrc === undefined || source === 'microphone') return;
    const now = Date.now();
    if (now - (this.lastKeyframeRequest.get(source) ?? 0) < KEYFRAME_REQUEST_GAP_MS) return;
    this.lastKeyframeRequest.set(source, now);
    this.slots[source].receiver.sendRtcpPLI(track.ssrc).catch(() => undefined);
  }

  /**
   * Starts receiving a publisher's source on a send-only section: an idle one of the same kind when there is
   * one, so that people coming and going do not grow every other participant's offer without end.
   */
  addForward(publisherId: string, source: MediaSource): void {
    const key = `${publisherId}:${source}`;
    if (this.forwards.has(key)) return;
    const reused = this.idle[kindOf(source)].shift();
    const transceiver = reused?.transceiver ?? this.pc.addTransceiver(kindOf(source), { direction: 'sendonly' });
    if (reused) {
      transceiver.setDirection('sendonly');
      // The browser's receiver on this section still expects the departed publisher's numbering: carry sequence
      // numbers and timestamps on from where they stopped, or its jitter buffer drops the newcomer's packets.
      const clockRate = kindOf(source) === 'audio' ? 48_000 : 90_000;
      const step = Math.max(1, Math.round(((Date.now() - reused.since) * clockRate) / 1000));
      transceiver.sender.replaceRTP({ sequenceNumber: 0, timestamp: 0 }, false, step);
    }
    const trackId = `${publisherId}:${source}:${newId().slice(0, 8)}`;
    // The client places a track it has no assignment for yet by this id: participant, source, suffix.
    (transceiver.sender as { trackId: string }).trackId = trackId;
    transceiver.sender.streamId = publisherId;
    const feedback = transceiver.sender.onRtcp.subscribe((rtcp: RtcpPacket) => {
      if (rtcp instanceof RtcpPayloadSpecificFeedback) {
        // Picture loss and full intra requests both ask for a keyframe; bitrate estimates stay here.
        if (!(rtcp.feedback instanceof ReceiverEstimatedMaxBitrate)) this.room.requestKeyframe(publisherId, source);
      }
    });
    this.forwards.set(key, { publisherId, source, trackId, transceiver, stopFeedback: feedback.unSubscribe });
    // Its decoder holds the last publisher's pictures: start the newcomer's video with a keyframe.
    if (reused) this.room.requestKeyframe(publisherId, source);
  }

  /** Stops receiving everything of a publisher who left; their sections go idle, for the next publisher. */
  dropForwards(publisherId: string): void {
    for (const source of MEDIA_SOURCES) {
      const key = `${publisherId}:${source}`;
      const forward = this.forwards.get(key);
      if (!forward) continue;
      forward.stopFeedback();
      forward.transceiver.setDirection('inactive');
      this.idle[kindOf(source)].push({ transceiver: forward.transceiver, since: Date.now() });
      this.forwards.delete(key);
    }
  }

  forwardTo(publisherId: string, source: MediaSource, rtp: RtpPacket): Promise<void> | undefined {
    const forward = this.forwards.get(`${publisherId}:${source}`);
    return forward?.transceiver.sender.sendRtp(rtp).catch(() => undefined);
  }

  assignments() {
    const list: Array<{ mid: string; trackId: string; participantId: string; source: MediaSource }> = [];
    for (const f of this.forwards.values()) {
      if (f.transceiver.mid) list.push({ mid: f.transceiver.mid, trackId: f.trackId, participantId: f.publisherId, source: f.source });
    }
    return list;
  }

  /** One offer in flight at a time; changes made meanwhile go out in the next one. */
  async negotiate(): Promise<void> {
    if (this.closed) return;
    if (this.offerInFlight) {
      this.offerWanted = true;
      return;
    }
    this.offerInFlight = true;
    this.offerWanted = false;
    let sdp: string;
    try {
      const offer = await this.pc.createOffer();
      await this.pc.setLocalDescription(offer);
      sdp = this.pc.localDescription?.sdp ?? offer.sdp;
    } catch (err) {
      // A failed offer must not hold every later change (a joiner, a leaver) back for good.
      this.offerInFlight = false;
      throw err;
    }
    if (this.closed) return;
    // The assignments go first: a client that saw the offer first would drop each new section's track as
    // unassigned and build it again when the assignments came.
    this.send('tracks', { tracks: this.assignments() });
    this.send('offer', { type: 'offer', sdp });
    if (!this.offerSent) {
      this.offerSent = true;
      for (const c of this.heldCandidates) this.send('candidate', c.toJSON());
      this.heldCandidates = [];
    }
  }

  async answer(sdp: string): Promise<void> {
    if (!this.offerInFlight) throw new Error(signalTexts.badAnswer);
    try {
      await this.pc.setRemoteDescription({ type: 'answer', sdp });
    } finally {
      this.offerInFlight = false;
    }
    if (this.offerWanted) await this.negotiate();
  }

  close(code = 1001, reason: string = signalTexts.stopping): void {
    if (this.closed) return;
    this.closed = true;
    this.pc.close().catch(() => undefined);
    if (this.socket.readyState === this.socket.OPEN || this.socket.readyState === this.socket.CONNECTING) this.socket.close(code, reason);
  }
}

class Room {
  readonly participants = new Map<string, Participant>();

  constructor(
    readonly id: string,
    private readonly stats?: ForwardingStats,
  ) {}

  forwardRtp(publisherId: string, source: MediaSource, rtp: RtpPacket): void {
    const started = this.stats ? performance.now() : 0;
    const sends: Array<Promise<void>> = [];
    for (const p of this.participants.values()) {
      if (p.id === publisherId) continue;
      const sent = p.forwardTo(publisherId, source, rtp);
      if (sent) sends.push(sent);
    }
    const stats = this.stats;
    if (stats && sends.length) void Promise.all(sends).then(() => stats.add(performance.now() - started));
  }

  requestKeyframe(publisherId: string, source: MediaSource): void {
    this.participants.get(publisherId)?.requestKeyframe(source);
  }

  broadcastParticipants(): void {
    const list = [...this.participants.values()].map((p) => p.record());
    for (const p of this.participants.values()) p.send('participants', { participants: list });
  }
}

/**
 * The selective forwarding media server: one peer connection per participant, offers always from the
 * server, every participant's microphone, camera and screen forwarded to the others as they arrive.
 */
export class MediaServer {
  private readonly wss = new WebSocketServer({ noServer: true, maxPayload: MAX_FRAME_BYTES });
  private readonly rooms = new Map<string, Room>();
  private readonly onUpgrade = (req: IncomingMessage, socket: Duplex, head: Buffer) => this.upgrade(req, socket, head);

  constructor(
    private readonly http: HttpServer,
    private readonly options: MediaServerOptions,
  ) {
    http.on('upgrade', this.onUpgrade);
  }

  /** The participants of a room as the server sees them (for diagnostics and tests). */
  roomSize(room: string): number {
    return this.rooms.get(room)?.participants.size ?? 0;
  }

  private upgrade(req: IncomingMessage, socket: Duplex, head: Buffer): void {
    const path = (req.url ?? '').split('?')[0];
    if (path !== MEDIA_SIGNAL_PATH) return;
    // A page of another site must not drive a socket with a token it somehow holds.
    const origin = req.headers.origin;
    if (origin !== undefined && !originAllowed(origin)) {
      socket.end('HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\n');
      return;
    }
    this.wss.handleUpgrade(req, socket, head, (ws) => this.accept(ws));
  }

  private accept(ws: WebSocket): void {
    let participant: Participant | undefined;
    let chain = Promise.resolve();
    const refuse = (message: string) => {
      if (ws.readyState === ws.OPEN) ws.send(JSON.stringify({ event: 'error', data: { message } }));
    };
    const authTimer = setTimeout(() => {
      refuse(signalTexts.authTimeout);
      ws.close(4001, signalTexts.authTimeout);
    }, AUTH_TIMEOUT_MS);

    const handle = async (data: RawData, isBinary: boolean): Promise<void> => {
      if (isBinary) return refuse(signalTexts.binary);
      const signal = parseSignal(data.toString());
      if (!signal) return refuse(signalTexts.notJson);
      if (!participant) {
        if (signal.event !== 'authenticate') return refuse(signalTexts.notAuthenticated);
        const token = (signal.data as { token?: unknown } | null)?.token;
        const grant = typeof token === 'string' ? this.options.tokens.redeem(token) : undefined;
        const identity = grant && this.options.mayEnter(grant) ? this.options.identify(grant.userId) : undefined;
        if (!grant || !identity) {
          refuse(signalTexts.badToken);
          ws.close(4003, signalTexts.badToken);
          return;
        }
        clearTimeout(authTimer);
        const full = this.refusal(grant);
        if (full) {
          refuse(full);
          ws.close(4009, full);
          return;
        }
        participant = await this.admit(grant, identity, ws);
        return;
      }
      const limits = participant.signalLimits;
      if (Object.hasOwn(limits, signal.event) && !limits[signal.event as keyof typeof limits].allow(participant.id)) {
        return refuse(signalTexts.tooManySignals);
      }
      switch (signal.event) {
        case 'authenticate':
          return refuse(signalTexts.alreadyAuthenticated);
        case 'state': {
          const state = parseMediaState(signal.data);
          if (!state) return refuse(signalTexts.badState);
          const cameraStarted = state.cameraOn && !participant.state.cameraOn;
          const screenStarted = state.screenOn && !participant.state.screenOn;
          participant.state = state;
          if (cameraStarted) participant.requestKeyframe('camera');
          if (screenStarted) participant.requestKeyframe('screen');
          participant.room.broadcastParticipants();
          return;
        }
        case 'answer': {
          const answer = parseAnswer(signal.data);
          if (!answer) return refuse(signalTexts.badAnswer);
          return participant.answer(answer.sdp);
        }
        case 'candidate': {
          const candidate = parseCandidate(signal.data);
          if (!candidate) return refuse(signalTexts.badCandidate);
          if (!candidate.candidate) return; // the end of the client's candidates
          await participant.pc.addIceCandidate(candidate);
          return;
        }
        default:
          return refuse(`${signalTexts.unknownEvent} ${signal.event}`);
      }
    };

    ws.on('message', (data, isBinary) => {
      chain = chain.then(() => handle(data, isBinary)).catch((err: unknown) => refuse(err instanceof Error ? err.message : String(err)));
    });
    ws.on('close', () => {
      clearTimeout(authTimer);
      // Leaving waits for signals already in hand, so an admission still in progress is undone too.
      chain = chain.then(() => {
        if (participant) this.leave(participant);
      });
    });
    ws.on('error', () => undefined);
  }

  /** Why a room cannot take this admission now, or undefined when it can. */
  private refusal(grant: RoomGrant): string | undefined {
    const present = [...(this.rooms.get(grant.room)?.participants.values() ?? [])];
    if (present.length >= (this.options.roomCapacity ?? ROOM_CAPACITY)) return signalTexts.roomFull;
    if (present.filter((p) => p.grant.userId === grant.userId).length >= DEVICES_PER_ROOM) return signalTexts.tooManyDevices;
    return undefined;
  }

  private async admit(grant: RoomGrant, identity: ParticipantIdentity, ws: WebSocket): Promise<Participant> {
    let room = this.rooms.get(grant.room);
    if (!room) {
      room = new Room(grant.room, this.options.forwardingStats);
      this.rooms.set(grant.room, room);
    }
    const joiner = new Participant(room, grant, identity, ws);
    joiner.send('authenticated', { participantId: joiner.id, protocolVersion: MEDIA_PROTOCOL_VERSION });
    for (const other of room.participants.values()) {
      for (const source of MEDIA_SOURCES) {
        joiner.addForward(other.id, source);
        other.addForward(joiner.id, source);
      }
    }
    room.participants.set(joiner.id, joiner);
    room.broadcastParticipants();
    const others = [...room.participants.values()].filter((p) => p !== joiner);
    await joiner.negotiate();
    for (const other of others) other.negotiate().catch(() => undefined);
    return joiner;
  }

  /**
   * Checks every participant's admission again (session, account, ban, membership) and puts out at once
   * those who may no longer be in their room: their media stops with their peer connection.
   */
  recheck(): void {
    for (const room of [...this.rooms.values()]) {
      for (const p of [...room.participants.values()]) {
        if (!this.options.mayEnter(p.grant)) this.leave(p, EVICTED_CODE, signalTexts.evicted);
      }
    }
  }

  private leave(participant: Participant, code?: number, reason?: string): void {
    const room = participant.room;
    if (!room.participants.delete(participant.id)) return;
    participant.close(code, reason);
    for (const other of room.participants.values()) {
      other.dropForwards(participant.id);
      other.negotiate().catch(() => undefined);
    }
    room.broadcastParticipants();
    if (room.participants.size === 0) this.rooms.delete(room.id);
  }

  close(): void {
    this.http.off('upgrade', this.onUpgrade);
    for (const room of this.rooms.values()) for (const p of room.participants.values()) p.close();
    this.rooms.clear();
    for (const ws of this.wss.clients) ws.terminate();
    this.wss.close();
  }
}
