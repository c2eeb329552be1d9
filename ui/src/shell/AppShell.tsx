// The application shell: the title bar, the formula bar, the grid, the sheet
// tabs and status bar, and the dialogs, all drawn from the document store.
// Every user action runs a command of the command table; the host's events
// (menu ids, paths to open, the exit hand-shake) arrive here.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { DocumentClient } from '../engine/document';
import type { Engine } from '../engine/loader';
import { acceptFunction as acceptFunctionText } from '../editing/completion';
import { FormulaBar } from '../editing/FormulaBar';
import { PointingChannel } from '../editing/pointing';
import type { PointMessage } from '../editing/pointing';
import { GridView } from '../grid/GridView';
import { cellKey, extendSelection, rangeText, selectCell } from '../grid/selection';
import type { RangeRect } from '../grid/selection';
import { getHost, readFileBytes } from '../host/bridge';
import type { Host } from '../host/bridge';
import { onOpenPaths } from '../host/early';
import { commandState, findCommand, menuCommand, runCommand } from '../commands/table';
import type { CommandContext } from '../commands/table';
import { keyAction, moveTarget } from '../commands/keymap';
import { AppearanceControls } from '../appearance/AppearanceControls';
import { Ribbon } from '../ribbon/Ribbon';
import { Dialogs } from '../dialogs/Dialogs';
import { LinksBar } from '../dialogs/EditLinksDialog';
import { Panels } from '../dialogs/Panels';
import { PrintSheet } from '../dialogs/PrintSheet';
import type { PrintJob } from '../dialogs/PrintSheet';
import { tipsSeen } from '../dialogs/TipsDialog';
import { ContextMenu } from '../menus/ContextMenu';
import { gridMenuItems, sheetTabMenuItems } from '../menus/items';
import type { MenuItem } from '../menus/items';
import { WINDOW_KEY, fileNameOf, parseWindowRecord, readPref, windowTitle, writePref } from './prefs';
import { OpenRecentDialog } from './OpenRecentDialog';
import { SheetTabs } from './SheetTabs';
import { StatusBar } from './StatusBar';
import { DocumentStore, ENGINE_FAILED_STATUS, START_STATUS } from './store';
import { markPhase, progressText } from './openSteps';
import { BotBanner } from '../activity/BotBanner';
import { BotIndicator } from '../activity/BotIndicator';
import { useBotMonitor } from '../activity/useBotMonitor';
import type { EngineOp, EngineState } from './store';
import { browserClipboard } from './systemClipboard';
import { UpdatePrompt } from '../update/UpdatePrompt';

export const APP_NAME = 'Ledgerloft';
export { ENGINE_FAILED_STATUS, START_STATUS };
export type { EngineState };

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

const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'email', 'number', 'password', 'url', 'tel']);

// A field that takes typed text: text inputs, text areas, drop-downs and
// editable content (a slider or a button is not one).
export function isTextField(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  if (tag === 'INPUT')
    return TEXT_INPUT_TYPES.has(((el as HTMLInputElement).getAttribute('type') ?? '').toLowerCase());
  return tag === 'TEXTAREA' || tag === 'SELECT' || (el as HTMLElement).isContentEditable;
}

const LIST_KEYS = new Set([
  'ArrowDown',
  'ArrowUp',
  'ArrowLeft',
  'ArrowRight',
  'Home',
  'End',
  'Enter',
  ' ',
  'Escape',
  'Tab',
]);
const TAB_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'Home', 'End', 'Enter', ' ', 'Tab']);
const SLIDER_KEYS = new Set([
  'ArrowLeft',
  'ArrowRight',
  'ArrowUp',
  'ArrowDown',
  'Home',
  'End',
  'PageUp',
  'PageDown',
]);

// Keys the focused control acts on itself: Enter and Space press a button,
// the arrows open a button's list, Space ticks a check box, a slider and a row of tabs take their arrows, Tab
// moves on from any of them to the next control, and a floating list takes
// its navigation keys. Shortcuts with Ctrl or ⌘ still
// reach the window's key map.
export function controlOwnsKey(
  el: Element | null,
  e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey'>,
): boolean {
  if (!el || e.ctrlKey || e.metaKey || e.altKey) return false;
  if (el.closest('[role="listbox"], [role="menu"]')) return LIST_KEYS.has(e.key);
  if (el.closest('[role="tablist"]')) return TAB_KEYS.has(e.key);
  if (el.tagName === 'INPUT') {
    const type = (el.getAttribute('type') ?? '').toLowerCase();
    if (type === 'checkbox') return e.key === ' ' || e.key === 'Tab';
    if (type === 'range') return SLIDER_KEYS.has(e.key);
  }
  if (el.tagName !== 'BUTTON') return false;
  // A button that opens a list opens it with the arrows.
  if (el.hasAttribute('aria-haspopup') && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) return true;
  return e.key === 'Enter' || e.key === ' ' || e.key === 'Tab';
}

export function AppShell({
  engine,
  host: hostProp,
  busy: busyProp = false,
  onNewFromTemplate,
  bindReload,
}: AppShellProps) {
  const host = useMemo(() => hostProp ?? getHost(), [hostProp]);
  const [store] = useState(() => new DocumentStore(host, browserClipboard()));
  const s = useSyncExternalStore(store.subscribe, store.getSnapshot);
  const dark =
    useSyncExternalStore(store.appearance.subscribe, store.appearance.getSnapshot).theme === 'dark';
  const dialogsOpen = useSyncExternalStore(store.dialogs.subscribe, store.dialogs.getSnapshot).length > 0;
  const [remotePointing, setRemotePointing] = useState<PointMessage | null>(null);
  const referenceInserted = useRef(false);
  const closingApproved = useRef(false);

  useEffect(() => {
    let live = true;
    engine.then(
      (e) => {
        if (live) store.attach(new DocumentClient(e.newSession()));
      },
      () => {
        if (live) store.engineFailed();
      },
    );
    return () => {
      live = false;
    };
  }, [engine, store]);

  const { layout, hasBook, selection, edit } = s;
  const doc = store.client;
  const dirty = layout?.dirty ?? false;
  const docName = layout?.workbook ?? null;
  const zoom = s.zoomOverride ?? (layout ? layout.zoom / 100 : 1);

  // The window keeps the host's own title until there is a document name.
  useEffect(() => {
    if (!hasBook) return;
    host.window.setTitle(windowTitle(docName)).catch(() => {});
  }, [docName, hasBook, host]);

  useEffect(() => bindReload?.(() => store.reload()), [bindReload, store]);

  // Shared-folder activity: bots, this window's open-file marker, and
  // outside changes of the open file, reloaded only when that loses nothing.
  const bots = useBotMonitor({
    host,
    product: APP_NAME,
    path: hasBook ? s.sourcePath : null,
    dirty: dirty || edit.editing,
    isDirty: () => store.hasUnsavedWork(),
    reload: (options) => store.reload(options),
  });
  const botMonitor = bots.monitor;
  useEffect(() => {
    store.onSynced = (path) => botMonitor.synced(path);
    return () => {
      store.onSynced = null;
    };
  }, [store, botMonitor]);

  const openNewWindow = useCallback(() => {
    host
      .createWindow(`tallyvane-${Date.now()}`, {
        url: 'index.html',
        title: APP_NAME,
        width: 1200,
        height: 800,
      })
      .catch((e) =>
        store.setStatus(e instanceof Error ? e.message : String(e || 'Could not open a new window.')),
      );
  }, [host, store]);

  const ctx: CommandContext = useMemo(() => ({ store, openNewWindow }), [store, openNewWindow]);
  const run = useCallback((id: string, arg?: unknown) => runCommand(ctx, id, arg), [ctx]);

  // ---- keyboard: one handler for the whole window ----

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.isComposing) return;
      if (controlOwnsKey(document.activeElement, e)) return;
      const cur = store.current;
      const blocked = store.dialogs.getSnapshot().length > 0 || !!cur.recent || !!cur.panel;
      // Delete with a chart selected removes the chart, not the cells'
      // contents; Escape deselects it.
      if (cur.selectedChart && !blocked && !cur.edit.editing && !e.ctrlKey && !e.metaKey && !e.altKey) {
        if (e.key === 'Delete' || e.key === 'Backspace') {
          e.preventDefault();
          store.deleteChart(cur.selectedChart);
          return;
        }
        if (e.key === 'Escape') {
          e.preventDefault();
          store.selectChart(null);
          return;
        }
      }
      const action = keyAction(e, {
        textField: isTextField(document.activeElement),
        editing: cur.edit.editing,
        hasSheet: store.hasSheet && !blocked,
      });
      if (!action) return;
      e.preventDefault();
      const sel = cur.selection;
      const lay = cur.layout;
      switch (action.kind) {
        case 'command':
          run(action.id);
          return;
        case 'swallow':
          return;
        case 'tab': {
          if (!lay) return;
          const col = Math.min(Math.max(sel.active.col + action.dc, 1), lay.viewMaxCol);
          store.select(selectCell(sel.active.row, col));
          return;
        }
        case 'edit':
          store.startEdit(sel.active.row, sel.active.col, action.text);
          return;
        case 'move': {
          if (!lay) return;
          const m = action.move;
          const target = moveTarget(m, sel.active, {
            maxRow: lay.viewMaxRow,
            maxCol: lay.viewMaxCol,
            hasContent: m.type === 'edge' ? store.lineContent(sel.active, m.dr === 0) : () => false,
            contentEnd: (from) => store.contentEnd(from),
          });
          store.select(action.extend ? extendSelection(sel, target) : selectCell(target.row, target.col));
        }
      }
    };
    // Capturing: the map sees a key before any field does (the cell editor
    // keeps its keys from bubbling), so Ctrl+S, Ctrl+B … act alike everywhere.
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [store, run]);

  // A paste from the system (the native Edit menu) outside text fields: the
  // clipboard's HTML table, or failing that its text.
  useEffect(() => {
    const onPaste = (e: ClipboardEvent) => {
      if (isTextField(document.activeElement) || !store.hasSheet || !e.clipboardData) return;
      const html = e.clipboardData.getData('text/html');
      const text = e.clipboardData.getData('text/plain');
      if (!html && !text) return;
      e.preventDefault();
      store.pasteExternal({ html: html || undefined, text: text || undefined });
    };
    // The page's own menus replace the browser's everywhere but in fields.
    const onContextMenu = (e: MouseEvent) => {
      if (!isTextField(e.target as Element)) e.preventDefault();
    };
    document.addEventListener('paste', onPaste);
    document.addEventListener('contextmenu', onContextMenu);
    return () => {
      document.removeEventListener('paste', onPaste);
      document.removeEventListener('contextmenu', onContextMenu);
    };
  }, [store]);

  // ---- host events, exit hand-shake, window geometry ----

  useEffect(() => {
    const offs: (() => void)[] = [];
    offs.push(
      host.listen('app-menu', (id) => {
        if (typeof id !== 'string') return;
        const target = menuCommand(id);
        if (target) run(target.command, target.arg);
      }),
    );
    const openFirst = (paths: unknown) => {
      if (!Array.isArray(paths) || typeof paths[0] !== 'string') return;
      const path = paths[0];
      markPhase('open-path');
      // With no document yet (a path given at start-up) the file is read
      // while the engine loads; the read waits for nothing.
      const prefetched = store.current.hasBook ? undefined : readFileBytes(host, path);
      prefetched?.catch(() => {});
      void (async () => {
        await engine.catch(() => null);
        // The session reaches the store a moment after the engine loads.
        for (let i = 0; i < 100 && !store.client; i++) await new Promise((r) => setTimeout(r, 20));
        await store.openPath(path, store.current.hasBook ? undefined : prefetched);
      })();
    };
    // The page captures "app-open-path" from its first moment (see host/early.ts)
    // when it runs on the real host; a host handed in directly is listened to here.
    offs.push(hostProp ? host.listen('app-open-path', openFirst) : onOpenPaths(openFirst));
    offs.push(
      host.listen('app-exit-requested', async () => {
        if (!(await store.confirmLeave())) return;
        await botMonitor.close();
        host.invoke('allow_app_exit').catch(() => {});
      }),
    );
    offs.push(
      host.window.onCloseRequested(async (event) => {
        if (closingApproved.current) return;
        event.preventDefault();
        if (!(await store.confirmLeave())) return;
        closingApproved.current = true;
        await botMonitor.close();
        await host.invoke('permit_exit').catch(() => {});
        await host.window.destroy().catch(() => {});
      }),
    );
    return () => offs.forEach((off) => off());
  }, [host, hostProp, engine, store, run, botMonitor]);

  // An update relaunches only after the unsaved-changes question and permit_exit.
  const beforeRelaunch = useCallback(async (): Promise<boolean> => {
    if (!(await store.confirmLeave())) return false;
    await host.invoke('permit_exit');
    return true;
  }, [host, store]);

  useEffect(() => {
    const rec = parseWindowRecord(readPref(WINDOW_KEY));
    if (rec) {
      host.window.setSize(rec.width, rec.height).catch(() => {});
      if (rec.x !== undefined && rec.y !== undefined) host.window.setPosition(rec.x, rec.y).catch(() => {});
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    const save = () => {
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
    const offMoved = host.window.onMoved(save);
    const offResized = host.window.onResized(save);
    return () => {
      clearTimeout(timer);
      offMoved();
      offResized();
    };
  }, [host]);

  // The tips greet the first start, until they have been closed once.
  useEffect(() => {
    if (!tipsSeen()) store.openPanel({ kind: 'tips' });
  }, [store]);

  // The maker's web address and other links open in the default browser.
  const openUrl = useCallback(
    (url: string) => {
      const opener = (host as Host & { opener?: { openUrl(url: string): Promise<unknown> } }).opener;
      if (opener) void opener.openUrl(url).catch(() => {});
      else window.open(url, '_blank', 'noopener');
    },
    [host],
  );

  // The print sheet is laid out: the host prints it through the system print
  // dialog on the chosen paper; a plain browser prints the page.
  const printNow = useCallback(
    (job: PrintJob) => {
      const options = { size: job.size, orientation: job.orientation };
      if (host.window.print) host.window.print(options).catch(() => {});
      else window.print();
    },
    [host],
  );

  // ---- cross-window pointing ----

  const formulaPointing = edit.editing && edit.text.startsWith('=');
  const insertReference = useCallback(
    (ref: string) => {
      referenceInserted.current = true;
      store.insertReference(ref);
    },
    [store],
  );
  const channel = useRef<PointingChannel | null>(null);
  useEffect(() => {
    const ch = new PointingChannel({
      onRemote: setRemotePointing,
      onPick: insertReference,
      externalRef: (file, path, sheet, cell) =>
        store.query<string>({ op: 'externalCellRef', file, path, sheet, cell }),
    });
    channel.current = ch;
    return () => ch.close();
  }, [insertReference, store]);

  const sourcePath = s.sourcePath;
  const pointFile = sourcePath ? fileNameOf(sourcePath) : docName ? fileNameOf(docName) : 'Workbook.xlsx';
  useEffect(() => {
    channel.current?.setPointing(formulaPointing, pointFile, sourcePath);
  }, [formulaPointing, pointFile, sourcePath]);

  const offerExternalRef = useCallback(
    (row: number, col: number) => {
      const lay = store.current.layout;
      if (!channel.current || !lay) return false;
      return channel.current.pick(pointFile, sourcePath, lay.sheet, cellKey(row, col));
    },
    [pointFile, sourcePath, store],
  );

  // The UI benchmark (bench/ui_commit_bench.mjs) fills a sheet with one
  // import instead of typing thousands of cells, and places charts without
  // selecting their tables.
  useEffect(() => {
    const scope = window as unknown as {
      __ledgerloftBench?: (text: string) => boolean;
      __ledgerloftBenchCommit?: (op: EngineOp) => boolean;
      __ledgerloftBenchChart?: (range: string) => boolean;
    };
    scope.__ledgerloftBench = (text: string) => store.commit({ op: 'importCsv', text, ref: 'A1' });
    // And adds what it measures next (conditional-format rules) as one edit each.
    scope.__ledgerloftBenchCommit = (op: EngineOp) => store.commit(op);
    scope.__ledgerloftBenchChart = (range: string) => store.commit({ op: 'addQuickChart', range });
    return () => {
      delete scope.__ledgerloftBench;
      delete scope.__ledgerloftBenchCommit;
      delete scope.__ledgerloftBenchChart;
    };
  }, [store]);

  // ---- view ----

  const activeInfo = s.activeInfo;
  const refsText = edit.editing
    ? edit.text.startsWith('=')
      ? edit.text
      : ''
    : activeInfo?.formula
      ? `=${activeInfo.formula}`
      : '';
  const refs = useMemo(() => (doc && refsText ? doc.scan(refsText) : []), [doc, refsText]);

  const onDrop = (e: React.DragEvent) => {
    e.preventDefault();
    const file = e.dataTransfer.files?.[0];
    if (!file) return;
    void (async () => {
      if (!(await store.confirmLeave())) return;
      await store.openInSteps(
        file.arrayBuffer().then((b) => new Uint8Array(b)),
        file.name,
        null,
      );
    })();
  };

  const state = commandState(s);
  const enabled = (id: string) => findCommand(id)?.enabled(state) ?? false;
  const menu = s.contextMenu;
  let menuItems: MenuItem[] = [];
  if (menu && layout) {
    menuItems =
      menu.kind === 'tab'
        ? sheetTabMenuItems(menu.sheet ?? s.sheetIndex, layout.sheets.length)
        : gridMenuItems(menu.kind, !s.clipboard || s.clipboard.cells.length === 0);
  }
  const closeMenu = useCallback(() => store.openContextMenu(null), [store]);

  const title = hasBook ? (docName ?? '').trim() || 'Untitled' : 'Untitled';
  const showBusy = s.busy || busyProp;

  return (
    <div
      className="app"
      data-testid="app"
      data-editing={edit.editing ? '1' : '0'}
      data-sheet={layout?.sheet ?? ''}
      data-engine={s.engine}
      data-dirty={dirty ? '1' : '0'}
      data-version={s.version}
      data-zoom={Math.round(zoom * 100)}
      data-painter={s.painter ? '1' : '0'}
      onDragOver={(e) => {
        e.preventDefault();
        e.dataTransfer.dropEffect = 'copy';
      }}
      onDrop={onDrop}
    >
      <header className="titlebar" data-testid="titlebar">
        <button
          type="button"
          className="brand"
          title={`About ${APP_NAME}`}
          data-testid="brand"
          onClick={() => run('about')}
        >
          <Wordmark />
        </button>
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
        <button
          type="button"
          className="text-btn"
          disabled={showBusy || !enabled('open')}
          onClick={() => run('open')}
        >
          Open
        </button>
        <button
          type="button"
          className="text-btn"
          disabled={showBusy || !enabled('save')}
          onClick={() => run('save')}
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
        <AppearanceControls appearance={store.appearance} run={run} />
        <span className="status" data-testid="status-msg">
          {s.status}
        </span>
        {s.openProgress && (
          <span
            className="open-progress"
            data-testid="open-progress"
            role="progressbar"
            aria-label="Opening"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.round(s.openProgress.fraction * 100)}
          >
            <span className="open-progress-track">
              <span
                className="open-progress-bar"
                style={{ width: `${Math.round(s.openProgress.fraction * 100)}%` }}
              />
            </span>
            <span className="open-progress-text">{progressText(s.openProgress)}</span>
          </span>
        )}
      </header>
      <BotBanner monitor={botMonitor} view={bots.view} />
      {hasBook && s.linksBar && layout && layout.externalLinks > 0 && (
        <LinksBar store={store} count={layout.externalLinks} />
      )}
      {hasBook && doc && layout ? (
        <>
          <Ribbon state={s} store={store} run={run} />
          <FormulaBar
            doc={doc}
            address={cellKey(selection.active.row, selection.active.col)}
            info={activeInfo}
            editing={edit.editing}
            editOrigin={edit.origin}
            text={edit.text}
            caret={edit.caret}
            pointing={formulaPointing}
            dark={dark}
            onStartEdit={() => store.startEdit(selection.active.row, selection.active.col, undefined, 'bar')}
            onChange={(text, caret) => store.changeEdit(text, caret)}
            onCommit={(move) => store.commitEdit(move)}
            onCancel={() => store.cancelEdit()}
            onBlurWhilePointing={() => {
              referenceInserted.current = false;
              setTimeout(() => {
                if (!referenceInserted.current && store.current.edit.editing) store.commitEdit();
                referenceInserted.current = false;
              }, 0);
            }}
          />
          <GridView
            key={s.bookView}
            doc={doc}
            sheetIndex={s.sheetIndex}
            layout={layout}
            version={s.version}
            selected={selection}
            editing={edit.editing}
            editValue={edit.text}
            caret={edit.caret}
            zoom={zoom}
            formulaPointing={formulaPointing}
            remotePointing={!!remotePointing}
            autoFocusEditor={edit.origin === 'grid'}
            bandedRows={s.bandedRows}
            themeMode={dark ? 'dark' : 'light'}
            colorScale={s.colorScale}
            colorScaleBounds={s.colorScaleBounds}
            refs={refs}
            onSelect={(sel) => store.select(sel)}
            onStartEdit={(r, c, t) => store.startEdit(r, c, t)}
            onEditChange={(text, caret) => store.changeEdit(text, caret)}
            onCommitEdit={(move) => store.commitEdit(move)}
            onCancelEdit={() => store.cancelEdit()}
            onAcceptFunction={(name, start, end) => {
              const e = store.current.edit;
              const r = acceptFunctionText(e.text, name, start, end);
              store.changeEdit(r.text, r.caret);
            }}
            onInsertRef={insertReference}
            onOfferExternalRef={offerExternalRef}
            onResizeColumns={(cols, widths) => store.commit({ op: 'setColumnWidths', cols, widths })}
            onResizeRows={(rows, heights) => store.commit({ op: 'setRowHeights', rows, heights })}
            onAutoFitColumns={(cols) => store.commit({ op: 'autofitColumns', cols })}
            onAutoFitRows={(rows) => store.commit({ op: 'autofitRows', rows })}
            onFill={(source: RangeRect, target: RangeRect) =>
              store.commit({ op: 'fill', source: rangeText(source), target: rangeText(target) })
            }
            onPickList={(r, c, text) => store.commit({ op: 'setCellFromText', ref: cellKey(r, c), text })}
            onContextMenu={(kind, x, y) => store.openContextMenu({ kind, x, y })}
            onCellClick={(row, col) => store.paintCell(row, col)}
            selectedChartId={s.selectedChart}
            onSelectChart={(id) => store.selectChart(id)}
            onChartMoveResize={(id, rect) => store.moveChart(id, rect)}
          />
          <footer className="statusbar sheet-tabs-row" data-testid="sheet-tabs-row">
            <SheetTabs
              sheets={layout.sheets}
              active={s.sheetIndex}
              onSelect={(i) => store.setSheet(i)}
              onMenu={(i, x, y) => {
                if (i !== store.current.sheetIndex) store.setSheet(i, true);
                store.openContextMenu({ kind: 'tab', x, y, sheet: i });
              }}
            />
            <StatusBar summary={s.summary} zoom={zoom} onZoom={(z) => run('zoom', z)} />
          </footer>
        </>
      ) : (
        <EmptyView
          busy={showBusy}
          onOpenWorkbook={() => run('open')}
          onNewFromTemplate={onNewFromTemplate ?? (() => run('templates'))}
        />
      )}
      {menu && layout && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          items={menuItems}
          testId={menu.kind === 'tab' ? 'sheet-tab-menu' : 'context-menu'}
          isEnabled={(item) => enabled(item.command)}
          onSelect={(item) => run(item.command, item.arg)}
          onClose={closeMenu}
        />
      )}
      {s.recent && (
        <OpenRecentDialog
          entries={s.recent.entries}
          onOpen={(entry) => void store.openRecent(entry)}
          onClose={() => store.closeOpenRecent()}
        />
      )}
      <UpdatePrompt host={host} beforeRelaunch={beforeRelaunch} />
      {s.panel && <Panels store={store} panel={s.panel} openUrl={openUrl} />}
      {s.printJob && <PrintSheet job={s.printJob} onReady={printNow} />}
      {dialogsOpen && <Dialogs service={store.dialogs} />}
    </div>
  );
}
