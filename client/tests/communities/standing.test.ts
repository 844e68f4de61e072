import { describe, expect, it } from 'vitest';
import type { Community, Member, MemberRole } from '../../core/api/records';
import { canDelete, filterCommunities, isManager, mustAcceptRules, scrollStep, shownMembers } from '../../communities/standing';
import { canSave, formOf, imageRefusal } from '../../communities/settingsForm';

const member = (id: string, role?: MemberRole, rulesAccepted?: boolean): Member => ({
  id,
  username: id,
  displayName: '',
  avatarUrl: null,
  ...(role ? { role } : {}),
  ...(rulesAccepted === undefined ? {} : { rulesAccepted }),
});

const club = (members: Member[], extra: Partial<Community> = {}): Community => ({
  id: 's1',
  name: 'Клуб',
  ownerId: 'owner',
  onboardingEnabled: true,
  members,
  ...extra,
});

describe('standing in a community', () => {
  it.each([
    ['a plain member who has not accepted', member('me', 'member', false), {}, true],
    ['a member without a role who has not accepted', member('me', undefined, false), {}, true],
    ['a member whose acceptance is not stated', member('me', 'member'), {}, false],
    ['a member who accepted', member('me', 'member', true), {}, false],
    ['a moderator who has not accepted', member('me', 'moderator', false), {}, false],
    ['an administrator who has not accepted', member('me', 'admin', false), {}, false],
    ['a member while the check is off', member('me', 'member', false), { onboardingEnabled: false }, false],
    ['a member when the check is absent', member('me', 'member', false), { onboardingEnabled: undefined }, false],
  ] as const)('the rules screen for %s: %s', (_what, me, extra, expected) => {
    expect(mustAcceptRules(club([me], extra), { id: 'me' })).toBe(expected);
  });

  it.each([
    ['the owner', { id: 'owner' }, [], true],
    ['a community administrator', { id: 'me' }, [member('me', 'admin')], true],
    ['a service administrator who is a plain member', { id: 'me', isAdmin: true }, [member('me', 'member')], true],
    ['a moderator', { id: 'me' }, [member('me', 'moderator')], false],
    ['a member without a role', { id: 'me' }, [member('me')], false],
  ] as const)('%s manages: %s', (_what, viewer, members, expected) => {
    expect(isManager(club([...members]), viewer)).toBe(expected);
  });

  it.each([
    ['the owner', { id: 'owner' }, [], true],
    ['a service administrator who is a plain member', { id: 'me', isAdmin: true }, [member('me', 'member')], true],
    ['a community administrator', { id: 'me' }, [member('me', 'admin')], false],
    ['a moderator', { id: 'me' }, [member('me', 'moderator')], false],
  ] as const)('%s is offered the deletion: %s', (_what, viewer, members, expected) => {
    expect(canDelete(club([...members]), viewer)).toBe(expected);
  });
});

describe('the directory', () => {
  const list = [
    { id: 'a', name: 'Игровая Компания', ownerId: 'me' },
    { id: 'b', name: 'Книжный клуб', ownerId: 'other' },
    { id: 'c', name: 'Компот', ownerId: 'other' },
  ];
  it.each([
    ['', 'all', ['a', 'b', 'c']],
    ['  КОМП ', 'all', ['a', 'c']],
    ['комп', 'owned', ['a']],
    ['', 'favorites', ['c']],
    ['клуб', 'favorites', []],
  ] as const)('query %j with filter %s keeps %j in list order', (query, filter, ids) => {
    expect(filterCommunities(list, query, filter, 'me', new Set(['c'])).map((s) => s.id)).toEqual(ids);
  });

  it('shows five member faces and counts the rest', () => {
    const seven = club(Array.from({ length: 7 }, (_, i) => member(`u${i}`)));
    expect(shownMembers(seven).shown.map((m) => m.id)).toEqual(['u0', 'u1', 'u2', 'u3', 'u4']);
    expect(shownMembers(seven).rest).toBe(2);
    expect(shownMembers(club([member('u0')])).rest).toBe(0);
  });
});

describe('the tab row arrows', () => {
  const tabs = [
    { left: 0, right: 80 },
    { left: 84, right: 190 },
    { left: 194, right: 290 },
    { left: 294, right: 380 },
  ];
  it('bring the first tab hidden beyond the right edge fully into view, with 4 px to spare', () => {
    expect(scrollStep(tabs, { left: 0, right: 200 }, 'next')).toBe(94);
    // A tab overhanging by no more than 4 px counts as shown.
    expect(scrollStep(tabs, { left: 0, right: 288 }, 'next')).toBe(96);
    expect(scrollStep(tabs, { left: 0, right: 380 }, 'next')).toBe(0);
  });
  it('bring the last tab hidden beyond the left edge into view', () => {
    expect(scrollStep(tabs, { left: 200, right: 380 }, 'previous')).toBe(-10);
    expect(scrollStep(tabs, { left: 0, right: 380 }, 'previous')).toBe(0);
  });
});

describe('the settings form', () => {
  it('opens with absent texts empty, absent images none and the check off', () => {
    expect(formOf({ id: 's', name: 'Клуб', ownerId: 'o' })).toEqual({
      name: 'Клуб',
      description: '',
      avatarUrl: null,
      bannerUrl: null,
      onboardingEnabled: false,
      rules: '',
    });
  });
  it.each([
    ['Я', false],
    [' Я ', false],
    ['Яя', true],
  ])('a name %j can be saved: %s', (name, ok) => {
    expect(canSave({ ...formOf({ id: 's', name: 'x', ownerId: 'o' }), name })).toBe(ok);
  });
  it('refuses an image above 5 MB before uploading', () => {
    expect(imageRefusal({ size: 5 * 1024 * 1024, type: 'image/png' })).toBeNull();
    expect(imageRefusal({ size: 5 * 1024 * 1024 + 1, type: 'image/png' })).toBe('Файл слишком большой (до 5 МБ)');
  });
});
