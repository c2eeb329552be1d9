// The application shell: the document's life (open, save, new, the
// unsaved-changes guard and the exit hand-shake), the view state shared by
// the grid and the editors, and the window-wide keyboard map of this stage.
// The workbook itself lives in the engine session; every edit is one command
// there (one commit: copy, change, recalculate, dirty, undo step).
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { KeyboardEvent as ReactKeyboardEvent } from 'react';
import { DocumentClient } from '../engine/document';
import type { CellInfoJson, SheetLayoutJson } from '../engine/document';
import type { Engine } from '../engine/loader';
import { acceptFunction as acceptFunctionText } from '../editing/completion';
import { FormulaBar } from '../editing/FormulaBar';
import { PointingChannel } from '../editing/pointing';
import type { PointMessage } from '../editing/pointing';
import { GridView } from '../grid/GridView';
import type { ColorScale } from '../grid/layout';
import { cellKey, clamp, extendSelection, primaryRange, rangeText, selectCell } from '../grid/selection';
import type { RangeRect, Selection } from '../grid/selection';
import { errorText, getHost, toByteArray } from '../host/bridge';
import type { Host } from '../host/bridge';
import { onOpenPaths } from '../host/early';
import {
  OPEN_FILTERS,
  WINDOW_KEY,
  ZOOM_KEY,
  fileNameOf,
  initialSheetIndex,
  loadStatus,
  parseWindowRecord,
  parseZoom,
  proposedSaveName,
  readPref,
  saveFilters,
  windowTitle,
  writePref,
} from './prefs';
import { UnsavedChangesDialog } from './UnsavedChangesDialog';
import { OpenRecentDialog, parseRecentList } from './OpenRecentDialog';
import { RELOAD_FAILED, reloadFromPath } from './reload';
import type { RecentEntry } from './OpenRecentDialog';
import { BotBanner } from '../activity/BotBanner';
import { BotIndicator } from '../activity/BotIndicator';
import { useBotMonitor } from '../activity/useBotMonitor';

export const APP_NAME = 'Ledgerloft';
export const START_STATUS = 'Open a workbook to get started.';
export const ENGINE_FAILED_STATUS = 'Could not load the spreadsheet engine.';

export type EngineState = 'loading' | 'ready' | 'failed';
type Answer = 'save' | 'dont-save' | 'cancel';

interface EditState {
  editing: boolean;
  text: string;
  caret: number;
  origin: 'grid' | 'bar';
}

const NO_EDIT: EditState = { editing: false, text: '', caret: 0, origin: 'grid' };

export interface AppShellProps {
  engine: Promise<Engine>;
  host?: Host;
  busy?: boolean;
  onNewFromTemplate?: () => void;
  // Receives the shell's reload operation, for views that watch the open file.
  bindReload?: (reload: () => Promise<void>) => void;
}

function Wordmark({ hero = false }: { hero?: boolean }) {
  return <span className={hero ? 'wordmark wordmark-hero' : 'wordmark'}>{APP_NAME}</span>;
}

export function EmptyView({
  busy,
  onOpenWorkbook,
  onNewFromTemplate,
}: {
  busy: boolean;
  onOpenWorkbook: () => void;
  onNewFromTemplate: () => void;
}) {
  return (
    <main className="empty" data-testid="empty">
      <Wordmark hero />
      <p className="empty-copy">
        Open an Excel workbook, or start from a placement, commission, or goals template.
      </p>
      <div className="empty-actions">
        <button type="button" className="primary-btn" disabled={busy} onClick={onOpenWorkbook}>
          Open workbook
        </button>
        <button type="button" className="text-btn" onClick={onNewFromTemplate}>
          New from template
        </button>
      </div>
    </main>
  );
}

function isTextField(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || (el as HTMLElement).isContentEditable;
}

export function AppShell({
  engine,
  host: hostProp,
  busy: busyProp = false,
  onNewFromTemplate,
  bindReload,
}: AppShellProps) {
  const host = useMemo(() => hostProp ?? getHost(), [hostProp]);
  const [engineState, setEngineState] = useState<EngineState>('loading');
  const [doc, setDoc] = useState<DocumentClient | null>(null);
  const [hasBook, setHasBook] = useState(false);
  const [version, setVersion] = useState(0);
  const [sheetIndex, setSheetIndex] = useState(0);
  // Counts workbooks shown (new or opened, not reloaded): a new one starts
  // with a fresh grid, scrolled to A1.
  const [bookView, setBookView] = useState(0);
  const [selection, setSelection] = useState<Selection>(selectCell(1, 1));
  const [edit, setEdit] = useState<EditState>(NO_EDIT);
  const [statusMessage, setStatusMessage] = useState(START_STATUS);
  const [busy, setBusy] = useState(false);
  const [zoomOverride, setZoomOverride] = useState<number | null>(() => parseZoom(readPref(ZOOM_KEY)));
  const [sourcePath, setSourcePath] = useState<string | null>(null);
  const [unsaved, setUnsaved] = useState<{ name: string; resolve: (a: Answer) => void } | null>(null);
  const [recent, setRecent] = useState<{ entries: RecentEntry[] } | null>(null);
  const [remotePointing, setRemotePointing] = useState<PointMessage | null>(null);
  const [colorScale] = useState<ColorScale | null>(null);
  const [bandedRows] = useState(() => readPref('tallyvane.bandedRows') === 'true');
  const referenceInserted = useRef(false);
  const reportedDirty = useRef<boolean | null>(null);
  const closingApproved = useRef(false);

  useEffect(() => {
    let live = true;
    engine.then(
      (e) => {
        if (!live) return;
        setDoc(new DocumentClient(e.newSession()));
        setEngineState('ready');
      },
      () => {
        if (!live) return;
        setEngineState('failed');
        setStatusMessage(ENGINE_FAILED_STATUS);
      },
    );
    return () => {
      live = false;
    };
  }, [engine]);

  const layout: SheetLayoutJson | null = useMemo(() => {
    if (!doc || !hasBook) return null;
    try {
      return doc.layout(sheetIndex);
    } catch {
      return null;
    }
  }, [doc, hasBook, sheetIndex, version]); // eslint-disable-line react-hooks/exhaustive-deps

  const dirty = layout?.dirty ?? false;
  const docName = layout?.workbook ?? null;
  const zoom = zoomOverride ?? (layout ? layout.zoom / 100 : 1);

  // Dirty reporting: once at start-up with false, then whenever it changes.
  useEffect(() => {
    if (reportedDirty.current === dirty) return;
    reportedDirty.current = dirty;
    host.invoke('set_document_dirty', { dirty }).catch(() => {});
  }, [dirty, host]);

  // The window keeps the host's own title until there is a document name.
  useEffect(() => {
    if (!hasBook) return;
    host.window.setTitle(windowTitle(docName)).catch(() => {});
  }, [docName, hasBook, host]);

  // Latest values for the asynchronous flows (guard, save, events).
  const live = useRef({
    doc,
    hasBook,
    dirty,
    docName,
    sourcePath,
    sheetIndex,
    selection,
    edit,
    layout,
    zoom,
  });
  live.current = { doc, hasBook, dirty, docName, sourcePath, sheetIndex, selection, edit, layout, zoom };

  const bump = useCallback(() => setVersion((v) => v + 1), []);

  // ---- shared-folder activity (bots, open-file marker, outside changes) ----

  // Unsaved work right now, asked of the session itself: a cell being typed
  // into counts, and a commit made since the last render too.
  const hasUnsavedWork = useCallback((): boolean => {
    const { doc: d, hasBook: open, edit: e, sheetIndex: sheet } = live.current;
    if (!d || !open) return false;
    if (e.editing) return true;
    try {
      return d.layout(sheet).dirty;
    } catch {
      return live.current.dirty;
    }
  }, []);
  const reloadRef = useRef<(options: { onlyIfClean: boolean }) => Promise<void>>(async () => {});
  const bots = useBotMonitor({
    host,
    product: APP_NAME,
    path: hasBook ? sourcePath : null,
    dirty: dirty || edit.editing,
    isDirty: hasUnsavedWork,
    reload: (options) => reloadRef.current(options),
  });
  const botMonitor = bots.monitor;

  // ---- document life ----

  const openWorkbookBytes = useCallback(
    (bytes: Uint8Array, name: string, path: string | null, keepView = false): boolean => {
      const d = live.current.doc;
      if (!d) return false;
      setBusy(true);
      setStatusMessage('Opening…');
      try {
        const result = d.open(bytes, name, path);
        const first = d.layout(0);
        const names = first.sheets.map((s) => s.name);
        let index: number;
        if (keepView)
          index = live.current.sheetIndex < names.length ? live.current.sheetIndex : first.activeIndex;
        else index = initialSheetIndex(names, first.activeIndex);
        setSheetIndex(index);
        if (!keepView) {
          setSelection(selectCell(1, 1));
          setZoomOverride(null);
          setBookView((n) => n + 1);
        }
        setSourcePath(path);
        setEdit(NO_EDIT);
        setHasBook(true);
        bump();
        setStatusMessage(loadStatus(result.sheets, result.formulas, result.percent, result.links));
        botMonitor.synced(path);
        return true;
      } catch (e) {
        setStatusMessage(errorText(e, 'Could not open that workbook.'));
        return false;
      } finally {
        setBusy(false);
      }
    },
    [bump, botMonitor],
  );

  const saveWorkbookTo = useCallback(
    async (path: string): Promise<boolean> => {
      const d = live.current.doc;
      if (!d || !live.current.hasBook) return false;
      try {
        const bytes = d.packageBytes(path);
        await host.invoke('write_file_bytes', { path, contents: Array.from(bytes) });
        d.markSaved(path);
        botMonitor.synced(path);
        setSourcePath(path);
        bump();
        setStatusMessage(`Saved ${fileNameOf(path)}`);
        host.invoke('add_recent_file', { path }).catch(() => {});
        return true;
      } catch (e) {
        setStatusMessage(errorText(e, 'Could not save the workbook.'));
        return false;
      }
    },
    [host, bump, botMonitor],
  );

  const saveWorkbookAs = useCallback(async (): Promise<boolean> => {
    const { hasBook: open, docName: name, sourcePath: path } = live.current;
    if (!open) return false;
    const wbName = name ?? 'Untitled.xlsx';
    let chosen: string | null;
    try {
      chosen = await host.dialog.save({
        defaultPath: path ?? proposedSaveName(wbName),
        title: 'Save workbook',
        filters: saveFilters(wbName),
      });
    } catch (e) {
      setStatusMessage(errorText(e, 'Could not save the workbook.'));
      return false;
    }
    if (!chosen) return false;
    return saveWorkbookTo(chosen);
  }, [host, saveWorkbookTo]);

  const saveWorkbook = useCallback(async (): Promise<boolean> => {
    if (!live.current.hasBook) return false;
    const path = live.current.sourcePath;
    return path ? saveWorkbookTo(path) : saveWorkbookAs();
  }, [saveWorkbookTo, saveWorkbookAs]);

  const pendingGuard = useRef<Promise<boolean> | null>(null);
  const confirmLeave = useCallback((): Promise<boolean> => {
    if (!live.current.hasBook || !live.current.dirty) return Promise.resolve(true);
    if (pendingGuard.current) return pendingGuard.current;
    const name = (live.current.docName ?? '').trim();
    const shown = name ? fileNameOf(name) : 'Untitled';
    const answer = new Promise<Answer>((resolve) => setUnsaved({ name: shown, resolve }));
    const result = answer.then(async (a) => {
      setUnsaved(null);
      if (a === 'cancel') return false;
      if (a === 'dont-save') return true;
      return saveWorkbook();
    });
    pendingGuard.current = result.finally(() => {
      pendingGuard.current = null;
    });
    return pendingGuard.current;
  }, [saveWorkbook]);

  const loadPath = useCallback(
    async (path: string, name: string): Promise<boolean> => {
      try {
        const bytes = toByteArray(await host.invoke('read_file_bytes', { path }));
        return openWorkbookBytes(bytes, name, path);
      } catch (e) {
        setStatusMessage(errorText(e, 'Could not open that workbook.'));
        return false;
      }
    },
    [host, openWorkbookBytes],
  );

  const openWorkbook = useCallback(async () => {
    if (!(await confirmLeave())) return;
    let chosen: string | string[] | null;
    try {
      chosen = await host.dialog.open({
        multiple: false,
        directory: false,
        title: 'Open workbook',
        filters: OPEN_FILTERS,
      });
    } catch (e) {
      setStatusMessage(errorText(e, 'Could not open that workbook.'));
      return;
    }
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!path) return;
    await loadPath(path, fileNameOf(path));
    host.invoke('add_recent_file', { path }).catch(() => {});
  }, [confirmLeave, host, loadPath]);

  const openPath = useCallback(
    async (path: string) => {
      await engine.catch(() => null);
      // The session reaches the shell's state one render after the engine loads.
      for (let i = 0; i < 100 && !live.current.doc; i++) await new Promise((r) => setTimeout(r, 20));
      if (!live.current.doc) return;
      if (!(await confirmLeave())) return;
      await loadPath(path, fileNameOf(path));
    },
    [confirmLeave, loadPath, engine],
  );

  // Shown at once; the list fills in when the host answers.
  const showOpenRecent = useCallback(() => {
    setRecent({ entries: [] });
    host.invoke('get_recent_files').then(
      (raw) => setRecent((r) => (r ? { entries: parseRecentList(raw) } : r)),
      () => {},
    );
  }, [host]);

  // The recent list keeps its order: only the Open dialog moves a path up.
  const openRecentEntry = useCallback(
    async (entry: RecentEntry) => {
      setRecent(null);
      if (!(await confirmLeave())) return;
      await loadPath(entry.path, entry.name);
    },
    [confirmLeave, loadPath],
  );

  // Re-reads the open file in place: sheet, selection and zoom stay. No
  // question is asked: with `onlyIfClean` the reload refuses, replacing
  // nothing, once there is unsaved work; without it the user chose to drop it.
  const reloadWorkbook = useCallback(
    async ({ onlyIfClean = false }: { onlyIfClean?: boolean } = {}): Promise<void> => {
      if (!live.current.doc) return;
      try {
        await reloadFromPath(
          host,
          live.current.sourcePath,
          (bytes, path) =>
            !(onlyIfClean && hasUnsavedWork()) &&
            openWorkbookBytes(bytes, live.current.docName ?? fileNameOf(path), path, true),
        );
      } catch (e) {
        setStatusMessage(RELOAD_FAILED);
        throw e;
      }
    },
    [host, openWorkbookBytes, hasUnsavedWork],
  );
  reloadRef.current = reloadWorkbook;

  useEffect(() => bindReload?.(reloadWorkbook), [bindReload, reloadWorkbook]);

  const startNewWorkbook = useCallback(async () => {
    const d = live.current.doc;
    if (!d) return;
    if (!(await confirmLeave())) return;
    d.newBlank();
    botMonitor.synced(null);
    setSourcePath(null);
    setHasBook(true);
    setSheetIndex(0);
    setSelection(selectCell(1, 1));
    setZoomOverride(null);
    setBookView((n) => n + 1);
    setEdit(NO_EDIT);
    bump();
    setStatusMessage('New workbook.');
  }, [confirmLeave, bump, botMonitor]);

  const openNewWindow = useCallback(() => {
    host
      .createWindow(`tallyvane-${Date.now()}`, {
        url: 'index.html',
        title: APP_NAME,
        width: 1200,
        height: 800,
      })
      .catch((e) => setStatusMessage(errorText(e, 'Could not open a new window.')));
  }, [host]);

  // ---- editing ----

  const commitOp = useCallback(
    (op: { op: string; [k: string]: unknown }) => {
      const d = live.current.doc;
      if (!d) return false;
      try {
        d.run({ ...op, sheet: live.current.sheetIndex });
        bump();
        return true;
      } catch (e) {
        setStatusMessage(errorText(e, 'That change could not be made.'));
        return false;
      }
    },
    [bump],
  );

  const commitEdit = useCallback(
    (move?: { dr: number; dc: number }) => {
      const { edit: e, selection: sel, layout: lay } = live.current;
      if (!e.editing) return;
      const { row, col } = sel.active;
      live.current.edit = NO_EDIT;
      setEdit(NO_EDIT);
      commitOp({ op: 'setCellFromText', ref: cellKey(row, col), text: e.text });
      if (move && lay) {
        const r = clamp(row + move.dr, 1, lay.viewMaxRow);
        const c = clamp(col + move.dc, 1, lay.viewMaxCol);
        setSelection(selectCell(r, c));
      }
    },
    [commitOp],
  );

  const cancelEdit = useCallback(() => {
    live.current.edit = NO_EDIT;
    setEdit(NO_EDIT);
  }, []);

  const startEdit = useCallback(
    (row: number, col: number, text?: string, origin: 'grid' | 'bar' = 'grid') => {
      const { doc: d, layout: lay, edit: e } = live.current;
      if (!d || !lay) return;
      if (e.editing && !e.text.startsWith('=')) commitEdit();
      const sel = live.current.selection;
      if (sel.active.row !== row || sel.active.col !== col) setSelection(selectCell(row, col));
      let initial = text;
      if (initial === undefined) {
        try {
          initial = d.cellInfo(live.current.sheetIndex, cellKey(row, col)).editText;
        } catch {
          initial = '';
        }
      }
      const next = { editing: true, text: initial, caret: initial.length, origin };
      live.current.edit = next;
      setEdit(next);
    },
    [commitEdit],
  );

  const insertReferenceText = useCallback((ref: string) => {
    const e = live.current.edit;
    if (!e.editing) return;
    referenceInserted.current = true;
    const text = e.text.slice(0, e.caret) + ref + e.text.slice(e.caret);
    const next = { ...e, text, caret: e.caret + ref.length };
    live.current.edit = next;
    setEdit(next);
  }, []);

  const acceptFunction = useCallback((name: string, start: number, end: number) => {
    const e = live.current.edit;
    const r = acceptFunctionText(e.text, name, start, end);
    const next = { ...e, text: r.text, caret: r.caret };
    live.current.edit = next;
    setEdit(next);
  }, []);

  const onEditChange = useCallback((text: string, caret: number) => {
    const next = { ...live.current.edit, text, caret };
    live.current.edit = next;
    setEdit(next);
  }, []);

  const formulaPointing = edit.editing && edit.text.startsWith('=');

  const undoRedo = useCallback(
    (redo: boolean) => {
      const d = live.current.doc;
      if (!d || !live.current.hasBook) return;
      live.current.edit = NO_EDIT;
      setEdit(NO_EDIT);
      if (redo ? d.redo() : d.undo()) bump();
    },
    [bump],
  );

  // ---- cross-window pointing ----

  const channel = useRef<PointingChannel | null>(null);
  useEffect(() => {
    const ch = new PointingChannel({
      onRemote: setRemotePointing,
      onPick: (ref) => insertReferenceText(ref),
      externalRef: (file, path, sheet, cell) => {
        const d = live.current.doc;
        if (!d) return null;
        try {
          return d.run<string>({ op: 'externalCellRef', file, path, sheet, cell });
        } catch {
          return null;
        }
      },
    });
    channel.current = ch;
    return () => ch.close();
  }, [insertReferenceText]);

  const pointFile = sourcePath ? fileNameOf(sourcePath) : docName ? fileNameOf(docName) : 'Workbook.xlsx';
  useEffect(() => {
    channel.current?.setPointing(formulaPointing, pointFile, sourcePath);
  }, [formulaPointing, pointFile, sourcePath]);

  const offerExternalRef = useCallback(
    (row: number, col: number) => {
      const lay = live.current.layout;
      if (!channel.current || !lay) return false;
      return channel.current.pick(pointFile, sourcePath, lay.sheet, cellKey(row, col));
    },
    [pointFile, sourcePath],
  );

  // The commit benchmark (bench/ui_commit_bench.mjs) fills a sheet with one
  // import instead of typing thousands of cells.
  useEffect(() => {
    const scope = window as unknown as { __ledgerloftBench?: (text: string) => boolean };
    scope.__ledgerloftBench = (text: string) => commitOp({ op: 'importCsv', text, ref: 'A1' });
    return () => {
      delete scope.__ledgerloftBench;
    };
  }, [commitOp]);

  // ---- keyboard ----

  const onGridKey = useCallback(
    (e: ReactKeyboardEvent<HTMLDivElement>) => {
      const { layout: lay, selection: sel, edit: ed } = live.current;
      if (!lay || ed.editing || e.defaultPrevented) return;
      if (isTextField(document.activeElement)) return;
      const ctrl = e.ctrlKey || e.metaKey;
      const moves: Record<string, [number, number]> = {
        ArrowUp: [-1, 0],
        ArrowDown: [1, 0],
        ArrowLeft: [0, -1],
        ArrowRight: [0, 1],
        PageDown: [20, 0],
        PageUp: [-20, 0],
      };
      const { row, col } = sel.active;
      const go = (r: number, c: number, extend: boolean) => {
        const cell = { row: clamp(r, 1, lay.viewMaxRow), col: clamp(c, 1, lay.viewMaxCol) };
        setSelection(extend ? extendSelection(sel, cell) : selectCell(cell.row, cell.col));
      };
      if (e.key in moves && !ctrl) {
        e.preventDefault();
        const [dr, dc] = moves[e.key];
        go(row + dr, col + dc, e.shiftKey);
      } else if (e.key === 'Home') {
        e.preventDefault();
        go(ctrl ? 1 : row, 1, e.shiftKey);
      } else if (e.key === 'Tab') {
        e.preventDefault();
        go(row, col + (e.shiftKey ? -1 : 1), false);
      } else if (e.key === 'Enter' || e.key === 'F2') {
        e.preventDefault();
        startEdit(row, col);
      } else if (e.key === 'Delete' || e.key === 'Backspace') {
        e.preventDefault();
        commitOp({ op: 'clearRange', ranges: [rangeText(primaryRange(sel))], mode: 'contents' });
      } else if (e.key.length === 1 && !ctrl && !e.altKey) {
        e.preventDefault();
        startEdit(row, col, e.key);
      }
    },
    [startEdit, commitOp],
  );

  const changeZoom = useCallback((z: number) => {
    setZoomOverride(z);
    writePref(ZOOM_KEY, z);
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
      const k = e.key.toLowerCase();
      const run = (f: () => unknown) => {
        e.preventDefault();
        f();
      };
      if (k === 's')
        run(() => {
          if (live.current.edit.editing) commitEdit();
          void saveWorkbook();
        });
      else if (k === 'z' && e.shiftKey) run(() => undoRedo(true));
      else if (k === 'z') run(() => undoRedo(false));
      else if (k === 'y') run(() => undoRedo(true));
      else if (k === 'n') run(() => void startNewWorkbook());
      else if (k === 'o') run(() => void openWorkbook());
      else if (k === '=' || k === '+')
        run(() => changeZoom(Math.min(2, Math.round((live.current.zoom + 0.1) * 100) / 100)));
      else if (k === '-')
        run(() => changeZoom(Math.max(0.25, Math.round((live.current.zoom - 0.1) * 100) / 100)));
      else if (k === '0') run(() => changeZoom(1));
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [commitEdit, saveWorkbook, undoRedo, startNewWorkbook, openWorkbook, changeZoom]);

  // ---- host events, exit hand-shake, window geometry ----

  useEffect(() => {
    const offs: (() => void)[] = [];
    offs.push(
      host.listen('app-menu', (id) => {
        switch (id) {
          case 'file-new':
            return void startNewWorkbook();
          case 'file-open':
            return void openWorkbook();
          case 'file-save':
            return void saveWorkbook();
          case 'file-save-as':
            return void saveWorkbookAs();
          case 'file-open-recent':
            return showOpenRecent();
          case 'edit-undo':
            return undoRedo(false);
          case 'edit-redo':
            return undoRedo(true);
          case 'window-new':
            return openNewWindow();
        }
      }),
    );
    const openFirst = (paths: unknown) => {
      if (Array.isArray(paths) && typeof paths[0] === 'string') void openPath(paths[0]);
    };
    // The page captures "app-open-path" from its first moment (see host/early.ts)
    // when it runs on the real host; a host handed in directly is listened to here.
    offs.push(hostProp ? host.listen('app-open-path', openFirst) : onOpenPaths(openFirst));
    offs.push(
      host.listen('app-exit-requested', async () => {
        if (!(await confirmLeave())) return;
        await botMonitor.close();
        host.invoke('allow_app_exit').catch(() => {});
      }),
    );
    offs.push(
      host.window.onCloseRequested(async (event) => {
        if (closingApproved.current) return;
        event.preventDefault();
        if (!(await confirmLeave())) return;
        closingApproved.current = true;
        await botMonitor.close();
        await host.invoke('permit_exit').catch(() => {});
        await host.window.destroy().catch(() => {});
      }),
    );
    return () => offs.forEach((off) => off());
  }, [
    host,
    hostProp,
    startNewWorkbook,
    openWorkbook,
    saveWorkbook,
    saveWorkbookAs,
    showOpenRecent,
    undoRedo,
    openNewWindow,
    openPath,
    confirmLeave,
    botMonitor,
  ]);

  useEffect(() => {
    const rec = parseWindowRecord(readPref(WINDOW_KEY));
    if (rec) {
      host.window.setSize(rec.width, rec.height).catch(() => {});
      if (rec.x !== undefined && rec.y !== undefined) host.window.setPosition(rec.x, rec.y).catch(() => {});
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    const store = () => {
      clearTimeout(timer);
      timer = setTimeout(async () => {
        try {
          const scale = (await host.window.scaleFactor()) || 1;
          const size = await host.window.innerSize();
          const pos = await host.window.outerPosition();
          writePref(WINDOW_KEY, {
            width: size.width / scale,
            height: size.height / scale,
            x: pos.x / scale,
            y: pos.y / scale,
          });
        } catch {
          // Geometry is a convenience; a failure keeps the previous record.
        }
      }, 300);
    };
    const offMoved = host.window.onMoved(store);
    const offResized = host.window.onResized(store);
    return () => {
      clearTimeout(timer);
      offMoved();
      offResized();
    };
  }, [host]);

  // ---- view ----

  const activeInfo: CellInfoJson | null = useMemo(() => {
    if (!doc || !layout) return null;
    try {
      return doc.cellInfo(sheetIndex, cellKey(selection.active.row, selection.active.col));
    } catch {
      return null;
    }
  }, [doc, layout, sheetIndex, selection.active.row, selection.active.col]);

  const refsText = edit.editing
    ? edit.text.startsWith('=')
      ? edit.text
      : ''
    : activeInfo?.formula
      ? `=${activeInfo.formula}`
      : '';
  const refs = useMemo(() => (doc && refsText ? doc.scan(refsText) : []), [doc, refsText]);

  const onSelect = useCallback((sel: Selection) => {
    if (live.current.edit.editing && live.current.edit.text.startsWith('=')) return;
    setSelection(sel);
  }, []);

  const onDrop = (e: React.DragEvent) => {
    e.preventDefault();
    const file = e.dataTransfer.files?.[0];
    if (!file) return;
    void (async () => {
      if (!(await confirmLeave())) return;
      const bytes = new Uint8Array(await file.arrayBuffer());
      openWorkbookBytes(bytes, file.name, null);
    })();
  };

  const title = hasBook ? (docName ?? '').trim() || 'Untitled' : 'Untitled';
  const showBusy = busy || busyProp;

  return (
    <div
      className="app"
      data-testid="app"
      data-editing={edit.editing ? '1' : '0'}
      data-sheet={layout?.sheet ?? ''}
      data-engine={engineState}
      data-dirty={dirty ? '1' : '0'}
      data-version={version}
      onDragOver={(e) => {
        e.preventDefault();
        e.dataTransfer.dropEffect = 'copy';
      }}
      onDrop={onDrop}
    >
      <header className="titlebar" data-testid="titlebar">
        <span className="brand" title={`About ${APP_NAME}`}>
          <Wordmark />
        </span>
        <span className="titlebar-rule" />
        <span
          className={dirty ? 'doc-title is-dirty' : 'doc-title'}
          data-testid="doc-title"
          title={dirty ? `${title} — unsaved changes` : title}
        >
          {title}
          {dirty && <span className="doc-dirty" aria-label="Unsaved changes" />}
        </span>
        <BotIndicator monitor={botMonitor} view={bots.view} />
        <button type="button" className="text-btn" disabled={showBusy} onClick={() => void openWorkbook()}>
          Open
        </button>
        <button
          type="button"
          className="text-btn"
          disabled={showBusy || !hasBook}
          onClick={() => void saveWorkbook()}
        >
          Save
        </button>
        {hasBook && layout?.match && (
          <span
            className="match-badge"
            data-testid="match-badge"
            title="Formulas that match the values saved in the file"
          >
            {`${Math.round(layout.match.percent * 10) / 10}% formulas match`}
          </span>
        )}
        <span className="status" data-testid="status-msg">
          {statusMessage}
        </span>
      </header>
      <BotBanner monitor={botMonitor} view={bots.view} />
      {hasBook && doc && layout ? (
        <>
          <FormulaBar
            doc={doc}
            address={cellKey(selection.active.row, selection.active.col)}
            info={activeInfo}
            editing={edit.editing}
            editOrigin={edit.origin}
            text={edit.text}
            caret={edit.caret}
            pointing={formulaPointing}
            dark={false}
            onStartEdit={() => startEdit(selection.active.row, selection.active.col, undefined, 'bar')}
            onChange={onEditChange}
            onCommit={commitEdit}
            onCancel={cancelEdit}
            onBlurWhilePointing={() => {
              referenceInserted.current = false;
              setTimeout(() => {
                if (!referenceInserted.current && live.current.edit.editing) commitEdit();
                referenceInserted.current = false;
              }, 0);
            }}
          />
          <GridView
            key={bookView}
            doc={doc}
            sheetIndex={sheetIndex}
            layout={layout}
            version={version}
            selected={selection}
            editing={edit.editing}
            editValue={edit.text}
            caret={edit.caret}
            zoom={zoom}
            formulaPointing={formulaPointing}
            remotePointing={!!remotePointing}
            autoFocusEditor={edit.origin === 'grid'}
            bandedRows={bandedRows}
            colorScale={colorScale}
            refs={refs}
            onSelect={onSelect}
            onStartEdit={(r, c, t) => startEdit(r, c, t)}
            onEditChange={onEditChange}
            onCommitEdit={commitEdit}
            onCancelEdit={cancelEdit}
            onAcceptFunction={acceptFunction}
            onInsertRef={insertReferenceText}
            onOfferExternalRef={offerExternalRef}
            onResizeColumns={(cols, widths) => commitOp({ op: 'setColumnWidths', cols, widths })}
            onResizeRows={(rows, heights) => commitOp({ op: 'setRowHeights', rows, heights })}
            onAutoFitColumns={(cols) => commitOp({ op: 'autofitColumns', cols })}
            onAutoFitRows={(rows) => commitOp({ op: 'autofitRows', rows })}
            onFill={(source: RangeRect, target: RangeRect) =>
              commitOp({ op: 'fillRange', source: rangeText(source), target: rangeText(target) })
            }
            onPickList={(r, c, text) => commitOp({ op: 'setCellFromText', ref: cellKey(r, c), text })}
            onGridKey={onGridKey}
          />
          <footer className="statusbar">
            <span className="sheet-tab active">{layout.sheet}</span>
            <span className="zoom-label">{Math.round(zoom * 100)}%</span>
          </footer>
        </>
      ) : (
        <EmptyView
          busy={showBusy}
          onOpenWorkbook={() => void openWorkbook()}
          onNewFromTemplate={onNewFromTemplate ?? (() => void startNewWorkbook())}
        />
      )}
      {recent && (
        <OpenRecentDialog
          entries={recent.entries}
          onOpen={(entry) => void openRecentEntry(entry)}
          onClose={() => setRecent(null)}
        />
      )}
      {unsaved && <UnsavedChangesDialog name={unsaved.name} onAnswer={unsaved.resolve} />}
    </div>
  );
}
