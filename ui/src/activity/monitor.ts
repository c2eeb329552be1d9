// The shared-folder monitor of one window: finds the "Kivo Apps" folder of
// the open workbook, reads the bots' activity file, keeps this window's
// open-file marker up to date, and notices when the open file changes on
// disk, reloading it only when that loses nothing.
//
// Every host failure counts as absence and is never reported. Each timer's
// work awaits its host calls before deciding anything; answers that arrive
// after the situation changed (another file opened, another load) are
// dropped.
import {
  Activity,
  ActivitySummary,
  WRITER_LOOKBACK_MS,
  findWriter,
  parseActivity,
  summarize,
} from './activity';
import {
  ActivityHost,
  Clock,
  FileStat,
  PrefStore,
  asBytes,
  asFileStat,
  browserPrefs,
  sameStat,
  systemClock,
} from './environment';
import { MARKER_HEARTBEAT_MS, Sha1Hex, markerPath, markerText, sha1Hex } from './marker';
import { ACTIVITY_FILE, joinPath, lastSegment, relativeTo } from './paths';
import { findActivityRoot } from './search';

export const SEARCH_EVERY_MS = 60_000;
export const ACTIVITY_EVERY_MS = 5_000;
export const CHECK_EVERY_MS = 2_000;
export const NOTICE_MS = 9_000;
export const SEEN_AT_KEY = 'kivo.bots.seenAt';
export const HOLD_KEY = 'kivo.bots.hold';
export const RELOAD_RETRY_NOTICE = 'That file could not be reloaded yet. Try again in a moment.';

export interface MonitorOptions {
  host: ActivityHost;
  // Re-reads the open file into the document; rejects when it could not.
  // With `onlyIfClean` it must also refuse, replacing nothing, while the
  // document has unsaved changes (typing may start at any moment).
  reload: (options: { onlyIfClean: boolean }) => Promise<void>;
  // The document's unsaved-changes state at this moment (the last reported
  // state when not given).
  isDirty?: () => boolean;
  clock?: Clock;
  prefs?: PrefStore;
  digest?: Sha1Hex;
}

export interface MonitorView {
  watchedRoot: string | null;
  activityRoot: string | null;
  summary: ActivitySummary;
  now: number;
  popoverOpen: boolean;
  hold: boolean;
  holdAvailable: boolean;
  // Present while an outside change waits for the user's choice.
  conflict: { writer: string | null } | null;
  notice: string | null;
}

interface Baseline {
  path: string;
  stat: FileStat | null;
  at: number; // time of the last load or save
}

interface Marker {
  key: string;
  root: string;
  rel: string;
  app: string;
  path: string | null; // resolved on first write
}

export class BotMonitor {
  private readonly host: ActivityHost;
  private readonly reloadDocument: (options: { onlyIfClean: boolean }) => Promise<void>;
  private readonly dirtyProbe: (() => boolean) | undefined;
  private readonly clock: Clock;
  private readonly prefs: PrefStore;
  private readonly digest: Sha1Hex;

  private product = '';
  private path: string | null = null;
  private dirty = false;
  private started = false;

  private activityRoot: string | null = null;
  private fallbackRoot: string | null = null;
  private activity: Activity | null = null;
  private activityText: string | null = null;
  private now = 0;
  private seenAt: number;
  private hold: boolean;
  private popoverOpen = false;

  private baseline: Baseline | null = null;
  private pending: string | null = null;
  private conflict: FileStat | null = null;
  private notice: string | null = null;
  private reloading = false;
  private checking = false;

  private marker: Marker | null = null;
  private markerQueue: Promise<void> = Promise.resolve();

  private searchGeneration = 0;
  private rootGeneration = 0;
  private stopSearch: (() => void) | null = null;
  private stopActivity: (() => void) | null = null;
  private stopCheck: (() => void) | null = null;
  private stopHeartbeat: (() => void) | null = null;
  private stopNotice: (() => void) | null = null;

  private listeners = new Set<() => void>();
  private view: MonitorView | null = null;

  constructor(options: MonitorOptions) {
    this.host = options.host;
    this.reloadDocument = options.reload;
    this.dirtyProbe = options.isDirty;
    this.clock = options.clock ?? systemClock;
    this.prefs = options.prefs ?? browserPrefs;
    this.digest = options.digest ?? sha1Hex;
    const seen = Number(this.prefs.get(SEEN_AT_KEY));
    if (Number.isFinite(seen) && seen > 0) {
      this.seenAt = seen;
    } else {
      this.seenAt = this.clock.now();
      this.prefs.set(SEEN_AT_KEY, String(this.seenAt));
    }
    this.hold = this.prefs.get(HOLD_KEY) === '1';
  }

  // ---- for the view ----

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getView = (): MonitorView => {
    if (!this.view) {
      const watchedRoot = this.watchedRoot();
      this.view = {
        watchedRoot,
        activityRoot: this.activityRoot,
        summary: summarize(this.activity, this.now, this.seenAt),
        now: this.now,
        popoverOpen: this.popoverOpen,
        hold: this.hold,
        holdAvailable: this.marker !== null,
        conflict: this.conflict ? { writer: this.conflictWriter() } : null,
        notice: this.notice,
      };
    }
    return this.view;
  };

  private changed(): void {
    this.view = null;
    for (const listener of [...this.listeners]) listener();
  }

  // ---- from the shell ----

  start(): void {
    if (this.started) return;
    this.started = true;
    this.restartSearch();
    this.restartCheck();
  }

  // Stops every timer and takes this window's marker away; start() resumes.
  stop(): void {
    if (!this.started) return;
    this.started = false;
    this.searchGeneration++;
    this.rootGeneration++;
    for (const cancel of [this.stopSearch, this.stopActivity, this.stopCheck, this.stopNotice]) cancel?.();
    this.stopSearch = this.stopActivity = this.stopCheck = this.stopNotice = null;
    this.dropMarker();
    // Found again on start, which then restarts the reads and the marker.
    this.activityRoot = this.fallbackRoot = null;
    this.activity = this.activityText = null;
    this.changed();
  }

  // Before the window closes: stops like stop() and resolves once the
  // marker is gone, so that closing can wait for it.
  async close(): Promise<void> {
    this.stop();
    await this.markerQueue;
  }

  // The page is going away (its window closes): the marker goes first.
  pageHidden(): void {
    this.dropMarker();
    this.changed();
  }

  update(state: { product: string; path: string | null; dirty: boolean }): void {
    const pathChanged = state.path !== this.path;
    const productChanged = state.product !== this.product;
    const dirtyChanged = state.dirty !== this.dirty;
    this.product = state.product;
    this.path = state.path;
    this.dirty = state.dirty;
    if (pathChanged) {
      this.pending = null;
      this.conflict = null;
      if (this.started) {
        this.restartSearch();
        this.restartCheck();
      }
    }
    if ((pathChanged || productChanged) && this.started) this.refreshMarker();
    else if (dirtyChanged && this.marker) this.writeMarker();
    if (pathChanged || productChanged) this.changed();
  }

  // After every load and save: the file as it is now is the document's.
  synced(path: string | null): void {
    this.pending = null;
    this.conflict = null;
    if (path === null) {
      this.baseline = null;
    } else {
      const baseline: Baseline = { path, stat: null, at: this.clock.now() };
      this.baseline = baseline;
      void this.stat(path).then((st) => {
        if (st && this.baseline === baseline) baseline.stat = st;
      });
    }
    this.changed();
  }

  togglePopover(): void {
    if (this.popoverOpen) this.closePopover();
    else this.openPopover();
  }

  openPopover(): void {
    this.popoverOpen = true;
    // The time of the activity shown, so nothing read later counts as seen.
    this.seenAt = this.now || this.clock.now();
    this.prefs.set(SEEN_AT_KEY, String(this.seenAt));
    this.changed();
  }

  closePopover(): void {
    if (!this.popoverOpen) return;
    this.popoverOpen = false;
    this.changed();
  }

  setHold(on: boolean): void {
    if (!this.marker || on === this.hold) return;
    this.hold = on;
    this.prefs.set(HOLD_KEY, on ? '1' : '0');
    this.writeMarker();
    this.changed();
  }

  // Conflict banner: take the version on disk, dropping the unsaved changes.
  async reloadConflict(): Promise<void> {
    const path = this.path;
    if (!this.conflict || path === null) return;
    this.conflict = null;
    this.reloading = true;
    this.changed();
    try {
      await this.reloadDocument({ onlyIfClean: false });
    } catch {
      this.showNotice(RELOAD_RETRY_NOTICE);
    }
    const st = await this.stat(path);
    if (st && this.baseline?.path === path) this.baseline.stat = st;
    this.reloading = false;
    this.changed();
  }

  // Conflict banner: the version on disk no longer counts as a change.
  keepMine(): void {
    if (!this.conflict) return;
    if (this.baseline) this.baseline.stat = this.conflict;
    this.conflict = null;
    this.changed();
  }

  dismissNotice(): void {
    this.stopNotice?.();
    this.stopNotice = null;
    if (this.notice === null) return;
    this.notice = null;
    this.changed();
  }

  // ---- the shared folder ----

  private watchedRoot(): string | null {
    return this.activityRoot ?? this.fallbackRoot;
  }

  private restartSearch(): void {
    this.stopSearch?.();
    this.stopSearch = this.clock.every(SEARCH_EVERY_MS, () => void this.search());
    void this.search();
  }

  private async search(): Promise<void> {
    const generation = ++this.searchGeneration;
    const path = this.path;
    const found =
      path === null ? null : await findActivityRoot(path, async (p) => (await this.stat(p)) !== null);
    if (generation !== this.searchGeneration) return;
    let fallback: string | null = null;
    if (found === null) {
      const roots = await this.host.invoke('kivo_apps_default_roots').catch(() => null);
      if (generation !== this.searchGeneration) return;
      if (Array.isArray(roots) && typeof roots[0] === 'string') fallback = roots[0];
    }
    const watchedBefore = this.watchedRoot();
    this.activityRoot = found;
    this.fallbackRoot = fallback;
    if (this.watchedRoot() !== watchedBefore) this.restartActivity();
    this.refreshMarker();
    this.changed();
  }

  private restartActivity(): void {
    this.rootGeneration++;
    this.stopActivity?.();
    this.stopActivity = null;
    this.activity = null;
    this.activityText = null;
    if (this.watchedRoot() === null) return;
    this.stopActivity = this.clock.every(ACTIVITY_EVERY_MS, () => void this.readActivity());
    void this.readActivity();
  }

  private async readActivity(): Promise<void> {
    const root = this.watchedRoot();
    if (root === null) return;
    const generation = this.rootGeneration;
    const text = await this.readActivityText(root);
    if (generation !== this.rootGeneration) return;
    this.now = this.clock.now();
    if (text === null) {
      this.activity = null;
      this.activityText = null;
    } else if (text !== this.activityText) {
      this.activity = parseActivity(text);
      this.activityText = text;
    }
    this.changed();
  }

  private async readActivityText(root: string): Promise<string | null> {
    const raw = await this.host
      .invoke('read_file_if_exists', { path: joinPath(root, ACTIVITY_FILE) })
      .catch(() => null);
    const bytes = asBytes(raw);
    return bytes ? new TextDecoder().decode(bytes) : null;
  }

  // ---- the open-file marker ----

  private refreshMarker(): void {
    const root = this.activityRoot;
    const rel = root !== null && this.path !== null ? relativeTo(root, this.path) : null;
    const wanted = this.started && root !== null && rel !== null && this.product !== '';
    const key = wanted ? JSON.stringify([root, rel, this.product]) : '';
    if ((this.marker?.key ?? '') === key) return;
    this.dropMarker();
    if (!wanted) return;
    this.marker = { key, root: root!, rel: rel!, app: this.product, path: null };
    this.writeMarker();
    this.stopHeartbeat = this.clock.every(MARKER_HEARTBEAT_MS, () => this.writeMarker());
  }

  private dropMarker(): void {
    this.stopHeartbeat?.();
    this.stopHeartbeat = null;
    const gone = this.marker;
    this.marker = null;
    if (gone)
      this.queueMarker(async () => {
        if (gone.path !== null) await this.host.invoke('remove_file_quiet', { path: gone.path });
      });
  }

  // Writes run one after another, so a removal never overtakes a write.
  private writeMarker(): void {
    const marker = this.marker;
    if (!marker) return;
    this.queueMarker(async () => {
      if (this.marker !== marker) return;
      marker.path ??= await markerPath(marker.root, marker.rel, this.digest);
      const text = markerText({
        file: marker.rel,
        app: marker.app,
        ts: this.clock.now(),
        dirty: this.dirty,
        hold: this.hold,
      });
      await this.host.invoke('write_file_bytes', {
        path: marker.path,
        contents: Array.from(new TextEncoder().encode(text)),
      });
    });
  }

  private queueMarker(task: () => Promise<void>): void {
    this.markerQueue = this.markerQueue.then(task).catch(() => {});
  }

  // ---- changes of the open file ----

  private restartCheck(): void {
    this.stopCheck?.();
    this.stopCheck = this.path === null ? null : this.clock.every(CHECK_EVERY_MS, () => void this.check());
  }

  private dirtyNow(): boolean {
    return this.dirtyProbe ? this.dirtyProbe() : this.dirty;
  }

  private async stat(path: string): Promise<FileStat | null> {
    return asFileStat(await this.host.invoke('file_stat', { path }).catch(() => null));
  }

  private async check(): Promise<void> {
    const path = this.path;
    const base = this.baseline;
    if (this.reloading || this.checking || path === null || base === null || base.path !== path) return;
    this.checking = true;
    try {
      const st = await this.stat(path);
      if (!st || this.reloading || this.baseline !== base || this.path !== path) return;
      if (!base.stat) {
        base.stat = st;
        return;
      }
      if (sameStat(st, base.stat)) {
        this.pending = null;
        return;
      }
      if (this.conflict && sameStat(st, this.conflict)) return;
      // A change counts once two checks in a row see the same new state: a
      // bot may still be writing at the first.
      const key = `${st.mtime_ms}:${st.size}`;
      if (this.pending !== key) {
        this.pending = key;
        return;
      }
      this.pending = null;
      if (this.dirtyNow()) {
        this.conflict = st;
        this.changed();
        return;
      }
      await this.reloadChanged(path, base, st);
    } finally {
      this.checking = false;
    }
  }

  private async reloadChanged(path: string, base: Baseline, st: FileStat): Promise<void> {
    this.reloading = true;
    try {
      const writer = await this.freshWriter(path, base.at - WRITER_LOOKBACK_MS);
      // Typing may have started while the activity file was read.
      if (this.dirtyNow()) {
        this.conflict = st;
        return;
      }
      const name = lastSegment(path);
      try {
        await this.reloadDocument({ onlyIfClean: true });
        this.showNotice(
          writer ? `${writer} updated ${name}. Reloaded.` : `${name} changed on disk. Reloaded.`,
        );
      } catch {
        // The shell refuses to replace a document that has unsaved changes:
        // that is a conflict for the user to settle, not a failure.
        if (this.dirtyNow()) {
          this.conflict = st;
          return;
        }
        this.showNotice(`${name} changed on disk, but it could not be reloaded yet.`);
      }
      const now = (await this.stat(path)) ?? st;
      if (this.baseline?.path === path) this.baseline.stat = now;
    } finally {
      this.reloading = false;
      this.changed();
    }
  }

  private async freshWriter(path: string, since: number): Promise<string | null> {
    const root = this.activityRoot;
    const rel = root === null ? null : relativeTo(root, path);
    if (root === null || rel === null) return null;
    const text = await this.readActivityText(root);
    const fresh = text === null ? null : parseActivity(text);
    return findWriter(fresh ?? this.activity, rel, since);
  }

  private conflictWriter(): string | null {
    const root = this.activityRoot;
    const base = this.baseline;
    if (root === null || base === null) return null;
    return findWriter(this.activity, relativeTo(root, base.path), base.at - WRITER_LOOKBACK_MS);
  }

  private showNotice(text: string): void {
    this.stopNotice?.();
    this.notice = text;
    this.stopNotice = this.clock.after(NOTICE_MS, () => {
      this.stopNotice = null;
      this.notice = null;
      this.changed();
    });
    this.changed();
  }
}
