import { describe, expect, it } from 'vitest';
import { matchRoute, pathOfHash, sectionOf } from '../../core/routes';
import { isNavActive } from '../../app/shell/TopBar';

describe('route table', () => {
  it.each([
    ['/', { screen: 'home' }],
    ['/messages', { screen: 'messages' }],
    ['/messages/group/abc', { screen: 'groupConversation', groupId: 'abc' }],
    ['/messages/group', { screen: 'directConversation', userId: 'group' }],
    ['/messages/u1', { screen: 'directConversation', userId: 'u1' }],
    ['/friends', { screen: 'friends' }],
    ['/communities', { screen: 'communities' }],
    ['/communities/s1', { screen: 'community', id: 's1', tab: 'overview' }],
    ['/communities/s1/discussions', { screen: 'community', id: 's1', tab: 'discussions' }],
    ['/communities/s1/discussions/d9', { screen: 'discussion', id: 's1', discussionId: 'd9' }],
    ['/communities/s1/voice', { screen: 'community', id: 's1', tab: 'voice' }],
    ['/communities/s1/members', { screen: 'community', id: 's1', tab: 'members' }],
    ['/communities/s1/audit', { screen: 'community', id: 's1', tab: 'audit' }],
    ['/admin', { screen: 'admin' }],
    ['/join/AbC123', { screen: 'join', code: 'AbC123' }],
    ['/nothing', null],
    ['/messages/a/b', null],
    ['/communities/s1/unknown', null],
  ])('%s', (path, route) => {
    expect(matchRoute(path)).toEqual(route);
  });

  it.each([
    ['', '/'],
    ['#', '/'],
    ['#/', '/'],
    ['#/messages', '/messages'],
    ['#messages', '/messages'],
  ])('hash %j is path %s', (hash, path) => expect(pathOfHash(hash)).toBe(path));

  it('sections and navigation highlight', () => {
    expect([sectionOf('/'), sectionOf('/messages/u1'), sectionOf('/communities/s1/voice')]).toEqual(['home', 'messages', 'communities']);
    expect(isNavActive('/', '/')).toBe(true);
    expect(isNavActive('/', '/messages')).toBe(false);
    expect(isNavActive('/messages', '/messages/group/g1')).toBe(true);
    expect(isNavActive('/messages', '/messagesx')).toBe(false);
  });
});
