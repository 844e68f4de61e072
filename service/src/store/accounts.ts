import type { Db } from '../db/open.js';
import type { Hub } from '../realtime/hub.js';
import { groupIdsOf, removeMember } from './groups.js';
import { friendIds } from './people.js';

/**
 * Deletes an account with everything that is only its own, and tells the people who saw it: conversation
 * peers lose the conversation, friends refresh, groups lose the member (the owner's role passes on).
 */
export function deleteAccount(db: Db, hub: Hub, userId: string): void {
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
  db.transaction(() => {
    for (const groupId of groupIdsOf(db, userId)) groups.push({ groupId, members: removeMember(db, groupId, userId) });
    db.prepare('DELETE FROM users WHERE id = ?').run(userId);
  })();
  hub.disconnectUser(userId);
  for (const peer of peers) hub.toUser(peer, 'dm_conversation_deleted', { userId });
  hub.toUsers(friends, 'friend_update', {});
  for (const { groupId, members } of groups) {
    hub.toUsers(members.filter((m) => m !== userId), 'group_dm_update', { groupId });
  }
}
