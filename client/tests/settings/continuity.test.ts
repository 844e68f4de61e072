import { afterEach, describe, expect, it } from 'vitest';
import { forgetOpen, rememberOpen, reopenedSection } from '../../people/settings/continuity';

afterEach(() => {
  forgetOpen('t1');
  forgetOpen('t2');
});

describe('the settings dialog across a rebuilt shell', () => {
  it.each([
    ['the same user under a new token gets it back', 'u1', 't2', 'account'],
    ['the same token (a shell mounted again) does not', 'u1', 't1', null],
    ['another user does not', 'u2', 't2', null],
  ])('%s', (_name, userId, token, expected) => {
    rememberOpen('u1', 't1', 'account');
    expect(reopenedSection(userId, token)).toBe(expected);
  });

  it('follows the chosen section, and a close or an ended session forgets it', () => {
    rememberOpen('u1', 't1', 'profile');
    rememberOpen('u1', 't1', 'privacy');
    expect(reopenedSection('u1', 't2')).toBe('privacy');
    forgetOpen('t1');
    expect(reopenedSection('u1', 't2')).toBeNull();
  });

  it('the old dialog going away does not forget the one already open under the new token', () => {
    rememberOpen('u1', 't1', 'account');
    rememberOpen('u1', 't2', 'account');
    forgetOpen('t1');
    expect(reopenedSection('u1', 't3')).toBe('account');
    forgetOpen('t2');
  });
});
