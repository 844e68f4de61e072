import type { Db } from '../db/open.js';
import type { Hub } from '../realtime/hub.js';
import type { Uploads } from './files.js';
import { groupIdsOf, removeMember } from './groups.js';
import { dropMemberships } from './communities.js';
import { friendIds } from './people.js';

/**
 * Deletes an account with everything that is only its own, and tells the people who saw it: conversation
 * peers lose the conversation, friends refresh, groups and communities lose the member (the owner's role passes on).
 */
export function deleteAccount(db: Db, hub: Hub, uploads: Uploads, userId: string): void {
  const peers = (
    db
      .prepare(
        `SELECT DISTINCT CASE WHEN sender_id = ? THEN recipient_id ELSE sender_id END AS peer
         FROM dm_messages WHERE sender_id = ? OR recipient_id = ?`,
      )
      .all(userId, userId, userId) as { peer: string }[]
  ).map((r) => r.peer);
  const friends = friendIds(db, userId);
  const groups: { groupId: string; members: string[] }[] = [];
  let servers: { serverId: string; members: string[] }[] = [];
  uploads.releasing((release) => {
    servers = dropMemberships(db, userId, release);
    for (const groupId of groupIdsOf(db, userId)) {
      groups.push({ groupId, members: removeMember(db, groupId, userId, release) });
    }
    // Its conversations go with it (the rows cascade), and so do its avatar and the files nobody else uses.
    const ownDms = 'SELECT id FROM dm_messages WHERE sender_id = ? OR recipient_id = ?';
    const files = db
      .prepare(`SELECT DISTINCT attachment_url AS url FROM dm_messages WHERE id IN (${ownDms}) AND attachment_url IS NOT NULL`)
      .all(userId, userId) as { url: string }[];
    release(...files.map((f) => f.url));
    const avatar = db.prepare('SELECT avatar_url AS url FROM users WHERE id = ?').get(userId) as { url: string | null } | undefined;
    release(avatar?.url);
    uploads.releaseUploadsOf(userId, release);
    db.prepare(`DELETE FROM reactions WHERE kind = 'dm' AND message_id IN (${ownDms})`).run(userId, userId);
    db.prepare('DELETE FROM users WHERE id = ?').run(userId);
    db.prepare('UPDATE files SET uploader_id = NULL WHERE uploader_id = ?').run(userId);
  });
  hub.disconnectUser(userId);
  hub.accessChanged();
  for (const peer of peers) hub.toUser(peer, 'dm_conversation_deleted', { userId });
  hub.toUsers(friends, 'friend_update', {});
  for (const { groupId, members } of groups) {
    hub.toUsers(members.filter((m) => m !== userId), 'group_dm_update', { groupId });
  }
  for (const { serverId, members } of servers) {
    hub.toUsers(members.filter((m) => m !== userId), 'server_structure_changed', { serverId });
  }
}
