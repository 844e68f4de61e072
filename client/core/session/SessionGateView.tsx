import type { ComponentChildren } from 'preact';
import type { SessionGate } from './gate';
import { BlockedScreen, LoadingScreen, LostConnectionScreen } from './GateScreens';
import { SignInScreen, type SignInScreenProps } from './SignInScreen';

export interface SessionGateViewProps extends Omit<SignInScreenProps, 'gate'> {
  gate: SessionGate;
  /** The main shell, shown once a user is signed in. */
  shell: () => ComponentChildren;
}

export function SessionGateView({ gate, shell, ...signIn }: SessionGateViewProps) {
  switch (gate.screen.value) {
    case 'loading':
      return <LoadingScreen />;
    case 'banned':
      return <BlockedScreen message={gate.bannedMessage.value} onLeave={() => gate.dismissBan()} />;
    case 'reconnecting':
      return <LostConnectionScreen onSignOut={() => gate.signOut()} />;
    case 'signIn':
      return <SignInScreen gate={gate} {...signIn} />;
    case 'shell':
      return <>{shell()}</>;
  }
}
