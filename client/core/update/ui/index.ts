/** Screens of the desktop self-update. */
export { DesktopUpdateContext, useDesktopUpdate } from './context';
export { UpdateOfferWindow } from './UpdateOfferWindow';
export { UpdateProvider } from './UpdateProvider';
export type { UpdateProviderProps } from './UpdateProvider';
