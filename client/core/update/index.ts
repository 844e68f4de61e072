/** The desktop self-update as the client sees it, free of any screen code. */
export { CHECK_TIMEOUT_MS, DesktopUpdate, DISMISSED_VERSION_KEY } from './desktopUpdate';
export type { CheckResult, DesktopUpdateDeps, UpdateOffer } from './desktopUpdate';
export { applyDownloadEvent, NO_PROGRESS } from './downloadProgress';
export type { DownloadProgress } from './downloadProgress';
export { readCheckResult } from './foundUpdate';
export type { FoundUpdate } from './foundUpdate';
export { releaseNoteItems } from './releaseNotes';
export { UPDATE_TEXT } from './texts';
