/// <reference types="vite/client" />

/** The fixed service origin for desktop mode and the Android shell, set by the build. */
declare const __SERVICE_ORIGIN__: string;
