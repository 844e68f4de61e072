/** Facts about where the client runs, fixed once when it loads. */
export interface RunMode {
  /** The desktop host defined its marker before any page script ran. */
  readonly isHost: boolean;
  /** Only the Android build reports a native platform; never true in this edition. */
  readonly isAndroid: boolean;
  readonly isDesktop: boolean;
  /** Scheme and host of the service, without a trailing slash. */
  readonly serviceOrigin: string;
}

interface RunModeInputs {
  hostMarker: unknown;
  secureStorage: unknown;
  pageProtocol: string;
  pageOrigin: string;
  fixedOrigin: string;
  isAndroid?: boolean;
}

export function decideRunMode(inputs: RunModeInputs): RunMode {
  const isHost = Boolean(inputs.hostMarker);
  const isAndroid = inputs.isAndroid ?? false;
  const isDesktop = isHost || inputs.pageProtocol === 'file:' || inputs.secureStorage != null;
  const origin = isAndroid || isDesktop ? inputs.fixedOrigin : inputs.pageOrigin;
  return { isHost, isAndroid, isDesktop, serviceOrigin: origin.replace(/\/+$/, '') };
}

type HostGlobals = { isQuillon?: unknown; secureStorage?: unknown };

function readRunMode(): RunMode {
  const g = globalThis as typeof globalThis & HostGlobals;
  const loc = typeof location === 'undefined' ? undefined : location;
  return decideRunMode({
    hostMarker: g.isQuillon,
    secureStorage: g.secureStorage,
    pageProtocol: loc?.protocol ?? '',
    pageOrigin: loc?.origin ?? '',
    fixedOrigin: typeof __SERVICE_ORIGIN__ === 'string' ? __SERVICE_ORIGIN__ : '',
  });
}

export const runMode: RunMode = readRunMode();
