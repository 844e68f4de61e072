/**
 * A message from someone else sounds unless the user is looking at it: its conversation is the open one
 * and the window is visible. Discussion activity, friend requests and announcements sound whenever they
 * are counted; all of them then pass the player's 1500 ms gap.
 */
export function messageSounds(fromOther: boolean, conversationOpen: boolean, windowVisible: boolean): boolean {
  return fromOther && !(conversationOpen && windowVisible);
}
