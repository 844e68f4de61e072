/** Everything the client needs from the desktop host, free of any screen code. */
export { createChannel, hostErrorText, invoke, invokeResult, isHost } from './bridge';
export type { HostBridgeGlobal, HostChannel, InvokeResult } from './bridge';
export { externalAddress, installExternalLinks } from './externalLinks';
export type { LinkScope } from './externalLinks';
export { hostKeyProtector } from './keyProtector';
