import { batch, signal } from '@preact/signals';
import { createChannel, hostErrorText, invoke, isHost, type HostChannel } from '../host/bridge';
import type { KeyValueStore } from '../platform/keyValueStore';
import { applyDownloadEvent, NO_PROGRESS, type DownloadProgress } from './downloadProgress';
import { readCheckResult, type FoundUpdate } from './foundUpdate';
import { releaseNoteItems } from './releaseNotes';
import { UPDATE_TEXT } from './texts';

export const DISMISSED_VERSION_KEY = 'solmarek.desktopUpdate.dismissedVersion';
/** Per-request limit the host applies to the manifest request. */
export const CHECK_TIMEOUT_MS = 15000;

function versionText(value: unknown): string {
  if (typeof value !== 'string' || value === '') throw new Error('unexpected version answer');
  return value;
}

export type CheckResult = 'unsupported' | 'current' | 'available' | 'error';

/** What the offer window shows: the version running now and the release on offer. */
export interface UpdateOffer {
  installedVersion: string;
  version: string;
  notes: string[];
}

export interface DesktopUpdateDeps {
  /** Persistent key-value store that remembers the declined version. */
  storage: KeyValueStore;
  /** The page's global object, where the host installs its marker and bridge. */
  scope?: object;
}

/**
 * The client's half of the self-update: asks the host for newer releases, keeps the offer, the download
 * progress and the last error, and starts the host's download and installation. Outside the desktop host
 * it is unsupported and never calls anything.
 */
export class DesktopUpdate {
  readonly supported: boolean;
  readonly checking = signal(false);
  readonly installing = signal(false);
  readonly installedVersion = signal<string | null>(null);
  readonly offer = signal<UpdateOffer | null>(null);
  readonly progress = signal<DownloadProgress | null>(null);
  readonly error = signal('');

  private pendingRid: number | null = null;
  private disposed = false;
  private readonly scope: object;
  private readonly storage: KeyValueStore;

  constructor(deps: DesktopUpdateDeps) {
    this.scope = deps.scope ?? globalThis;
    this.storage = deps.storage;
    this.supported = isHost(this.scope);
  }

  /** Start inside the host: fetch the version to show, then run the automatic check. */
  async start(): Promise<CheckResult> {
    if (!this.supported) return 'unsupported';
    void this.call<unknown>('plugin:app|version').then(
      (version) => {
        if (!this.disposed && typeof version === 'string' && this.installedVersion.value === null) {
          this.installedVersion.value = version;
        }
      },
      () => undefined,
    );
    return this.check(false);
  }

  /** The automatic check at start (manual = false) or the settings' button (manual = true). */
  async check(manual: boolean): Promise<CheckResult> {
    if (!this.supported) return 'unsupported';
    batch(() => {
      this.checking.value = true;
      this.error.value = '';
    });
    // One handle at a time: the previous one is released before asking again, so "Обновить" during a
    // check has nothing to install.
    const previous = this.pendingRid;
    this.pendingRid = null;
    if (previous !== null) await this.call('plugin:resources|close', { rid: previous }).catch(() => undefined);

    let found: FoundUpdate | null = null;
    try {
      found = readCheckResult(await this.call('plugin:updater|check', { timeout: CHECK_TIMEOUT_MS }));
      const installed = found?.currentVersion || versionText(await this.call<unknown>('plugin:app|version'));
      if (this.disposed) throw new Error('update state discarded');
      const release = found;
      batch(() => {
        this.installedVersion.value = installed;
        if (!release) {
          this.offer.value = null;
          return;
        }
        this.pendingRid = release.rid;
        // A declined version stays quiet on the automatic check; asking by hand shows it anyway.
        const declined = this.storage.get(DISMISSED_VERSION_KEY) === release.version;
        if (manual || !declined) {
          this.offer.value = { installedVersion: installed, version: release.version, notes: releaseNoteItems(release.body) };
        }
      });
      return release ? 'available' : 'current';
    } catch {
      // A handle the host made for this check is not kept, so it is given back.
      if (found) void this.call('plugin:resources|close', { rid: found.rid }).catch(() => undefined);
      if (this.disposed) return 'error';
      this.error.value = UPDATE_TEXT.checkFailed;
      return 'error';
    } finally {
      if (!this.disposed) this.checking.value = false;
    }
  }

  /** "Обновить": download, verify and start the installer through the host, with progress. */
  async install(): Promise<void> {
    if (!this.offer.value || this.installing.value) return;
    batch(() => {
      this.installing.value = true;
      this.progress.value = NO_PROGRESS;
      this.error.value = '';
    });
    let channel: HostChannel | null = null;
    try {
      channel = createChannel((message) => {
        if (this.progress.value) this.progress.value = applyDownloadEvent(this.progress.value, message);
      }, this.scope);
      if (this.pendingRid === null || !channel) throw UPDATE_TEXT.noPendingHandle;
      // On Windows the host ends inside this call and never answers; a host that does answer wants a restart.
      await this.call('plugin:updater|download_and_install', { rid: this.pendingRid, onEvent: channel });
      await this.call('plugin:process|restart');
    } catch (failure) {
      batch(() => {
        this.error.value = hostErrorText(failure) || UPDATE_TEXT.downloadFailed;
        this.installing.value = false;
      });
    } finally {
      channel?.close();
    }
  }

  /** Closing the offer or "Не напоминать": remember the declined version. Ignored while installing. */
  dismiss(): void {
    if (this.installing.value) return;
    const offered = this.offer.value;
    if (offered) this.storage.set(DISMISSED_VERSION_KEY, offered.version);
    batch(() => {
      this.offer.value = null;
      this.progress.value = null;
      this.error.value = '';
    });
  }

  /** The state is discarded: checks still running store nothing, and the held handle is released. */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    const rid = this.pendingRid;
    this.pendingRid = null;
    if (rid !== null) void this.call('plugin:resources|close', { rid }).catch(() => undefined);
  }

  private call<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(command, args, this.scope);
  }
}
