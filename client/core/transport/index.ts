import { runMode } from '../runMode';
import { Transport } from './transport';

/** The process-wide transport; every service call of the client goes through it. */
export const transport = new Transport({ origin: runMode.serviceOrigin, fetch: (input, init) => globalThis.fetch(input, init) });

export { ApiError, isApiError, messageOf } from './apiError';
export type { SessionEvent, SessionEventHandler, UploadDescriptor, JsonObject } from './transport';
