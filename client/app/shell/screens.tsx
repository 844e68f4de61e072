import type { Route } from '../../core/routes';
import { lazyComponent } from '../../ui/lazy';
import { DirectConversation } from '../../conversations/DirectConversation';
import { GroupConversation } from '../../conversations/GroupConversation';
import { ConversationList } from '../../conversations/list/ConversationList';
import { JoinScreen } from '../../communities/invites/JoinScreen';
import { HomeScreen } from './HomeScreen';

// The screen of each route, shared by the wide and the narrow shell.

// Only administrators open the console: its code stays out of everyone else's start.
const AdminConsole = lazyComponent(() => import('../../admin/AdminConsole').then((m) => m.AdminConsole));

// The conversation screens stay in this chunk: they are the likeliest next, and opening one must not wait for
// code. The other screens are chunks of their own, fetched once the page is idle after home has painted.
const FriendsScreen = lazyComponent(() => import('../../people/friends/FriendsScreen').then((m) => m.FriendsScreen));
const CommunitiesScreen = lazyComponent(() => import('../../communities/CommunitiesScreen').then((m) => m.CommunitiesScreen));
const CommunityFrame = lazyComponent(() => import('../../communities/CommunityFrame').then((m) => m.CommunityFrame));

/** The route screens in chunks of their own, for fetching ahead of need. */
export const LATER_ROUTE_SCREENS = [FriendsScreen, CommunitiesScreen, CommunityFrame];

export function screenFor(route: Route) {
  switch (route.screen) {
    case 'home':
      return <HomeScreen />;
    case 'directConversation':
      return <DirectConversation key={route.userId} peerId={route.userId} />;
    case 'messages':
      return <ConversationList />;
    case 'groupConversation':
      return <GroupConversation key={route.groupId} groupId={route.groupId} />;
    case 'friends':
      return <FriendsScreen />;
    case 'communities':
      return <CommunitiesScreen />;
    case 'community':
      return <CommunityFrame key={route.id} id={route.id} tab={route.tab} />;
    case 'discussion':
      return <CommunityFrame key={route.id} id={route.id} tab="discussions" discussionId={route.discussionId} />;
    case 'admin':
      return <AdminConsole />;
    case 'join':
      return <JoinScreen key={route.code} code={route.code} />;
  }
}
