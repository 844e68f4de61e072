import { describe, expect, it } from 'vitest';
import { codeFromInviteText, inviteLinkOf, NO_CODE } from '../../communities/invites/inviteRules';
import { matchRoute } from '../../core/routes';

describe('invite links', () => {
  it.each([
    ['a full link', 'https://chat.example/#/join/Ab3xYz', 'Ab3xYz'],
    ['a link through invite', 'https://chat.example/invite/Ab3xYz', 'Ab3xYz'],
    ['a bare code with spaces', '  Ab3xYz \n', 'Ab3xYz'],
    ['a query after the code', 'https://chat.example/#/join/Ab3xYz?from=mail', 'Ab3xYz'],
    ['a fragment after the code', 'https://chat.example/invite/Ab3xYz#top', 'Ab3xYz'],
    ['a slash after the code', 'https://chat.example/#/join/Ab3xYz/', 'Ab3xYz'],
    ['the first of two matches', 'https://a.example/join/first/invite/second', 'first'],
    ['join without a code stays whole', 'https://chat.example/join/', 'https://chat.example/join/'],
  ])('takes the code out of %s', (_name, text, code) => {
    expect(codeFromInviteText(text)).toBe(code);
  });

  it('builds a link the join route reads back, and none without a usable code', () => {
    const link = inviteLinkOf('http://127.0.0.1:8080/', 'Ab3xYz');
    expect(link).toBe('http://127.0.0.1:8080/#/join/Ab3xYz');
    expect(matchRoute(new URL(link!).hash.slice(1))).toEqual({ screen: 'join', code: 'Ab3xYz' });
    expect(codeFromInviteText(link!)).toBe('Ab3xYz');
    expect([inviteLinkOf('http://x', null), inviteLinkOf('http://x', NO_CODE)]).toEqual([null, null]);
  });
});
