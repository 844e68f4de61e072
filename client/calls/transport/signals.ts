/** The media server's records and signals as the client reads them. */

export type MediaSource = 'microphone' | 'camera' | 'screen';
const SOURCES: readonly string[] = ['microphone', 'camera', 'screen'];

export const isSource = (v: unknown): v is MediaSource => typeof v === 'string' && SOURCES.includes(v);

export interface HalcyraParticipant {
  participantId: string;
  username: string;
  displayName: string;
  avatarUrl: string | null;
  micMuted: boolean;
  cameraOn: boolean;
  screenOn: boolean;
}

export interface TrackAssignment {
  mid: string;
  trackId: string;
  participantId: string;
  source: MediaSource;
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** The assignments of a `tracks` signal that carry all four fields and a known source. */
export function readAssignments(data: unknown): TrackAssignment[] {
  const list = isObject(data) && Array.isArray(data.tracks) ? data.tracks : [];
  const out: TrackAssignment[] = [];
  for (const t of list) {
    if (!isObject(t)) continue;
    const { mid, trackId, participantId, source } = t;
    if (typeof mid !== 'string' || typeof trackId !== 'string' || typeof participantId !== 'string' || !isSource(source)) continue;
    out.push({ mid, trackId, participantId, source });
  }
  return out;
}

/** The participant records of a `participants` signal; entries without an id are left out. */
export function readParticipants(data: unknown): HalcyraParticipant[] {
  const list = isObject(data) && Array.isArray(data.participants) ? data.participants : [];
  const out: HalcyraParticipant[] = [];
  for (const p of list) {
    if (!isObject(p) || typeof p.participantId !== 'string' || !p.participantId) continue;
    out.push({
      participantId: p.participantId,
      username: text(p.username),
      displayName: text(p.displayName),
      avatarUrl: typeof p.avatarUrl === 'string' ? p.avatarUrl : null,
      micMuted: p.micMuted === true,
      cameraOn: p.cameraOn === true,
      screenOn: p.screenOn === true,
    });
  }
  return out;
}

/**
 * The assignment a track id implies when the server has not said: "participant:source:suffix", where the
 * participant id may itself contain ":".
 */
export function assignmentFromTrackId(mid: string, trackId: string): TrackAssignment | undefined {
  const parts = trackId.split(':');
  if (parts.length < 3) return undefined;
  const source = parts[parts.length - 2];
  if (!isSource(source)) return undefined;
  return { mid, trackId, participantId: parts.slice(0, -2).join(':'), source };
}
