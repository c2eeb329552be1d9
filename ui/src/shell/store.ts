// The document store: the open workbook (an engine session), what the views
// show of it and every action that changes it. Plain TypeScript: React reads
// it through useSyncExternalStore, tests drive it directly. Engine reads
// happen here, in the actions, never while rendering.
import { DocumentClient, commandFailure } from '../engine/document';
import type {
  CellInfoJson,
  CellWindowJson,
  JsonValue,
  OpenResult,
  SheetLayoutJson,
  StyleJson,
} from '../engine/document';
import { colWidthToPx, pointsToPx } from '../grid/layout';
import type { ColorScale } from '../grid/layout';
import { numericBounds } from '../grid/scaleBounds';
import type { ScaleBounds } from '../grid/scaleBounds';
import { cellKey, clamp, normalize, primaryRange, rangeText, selectCell } from '../grid/selection';
import type { CellPos, RangeRect, Selection } from '../grid/selection';
import { errorText, readFileBytes, writeFileBytes } from '../host/bridge';
import { asFileStat } from '../activity/environment';
import type { FileStat } from '../activity/environment';
import type { Host } from '../host/bridge';
import { DialogService } from '../dialogs/dialogService';
import type { Panel } from '../dialogs/panels';
import type { PrintJob } from '../dialogs/PrintSheet';
import type { PageSetupJson } from '../dialogs/PageSetupDialog';
import { sharedAppearance } from '../appearance/appearance';
import type { AppearanceStore } from '../appearance/appearance';
import {
  OPEN_FILTERS,
  ZOOM_KEY,
  fileNameOf,
  initialSheetIndex,
  loadStatus,
  parseZoom,
  proposedSaveName,
  readPref,
  saveFilters,
  writePref,
} from './prefs';
import { parseRecentList } from './OpenRecentDialog';
import type { RecentEntry } from './OpenRecentDialog';
import { RELOAD_FAILED, reloadFromPath } from './reload';
import { selectionSummary } from './summary';
import type { SelectionSummary } from './summary';
import { markPhase, nextPaint, runOpenSteps, whenIdle } from './openSteps';
import type { OpenProgress } from './openSteps';

export const START_STATUS = 'Open a workbook to get started.';
export const ENGINE_FAILED_STATUS = 'Could not load the spreadsheet engine.';
export const QUICK_CHART_REFUSED = 'Select a table of labels and numbers, then try Quick Chart again.';

export type EngineState = 'loading' | 'ready' | 'failed';

export interface EditState {
  editing: boolean;
  text: string;
  caret: number;
  origin: 'grid' | 'bar';
}

export const NO_EDIT: EditState = { editing: false, text: '', caret: 0, origin: 'grid' };

// The internal clipboard: rows of cell records as the engine copied them.
export interface ClipboardCells {
  cut: boolean;
  cells: unknown[][];
}

// Where the system clipboard is reached: the browser's in the page, a
// stand-in in tests. Failures are swallowed by the callers.
export interface SystemClipboard {
  write(text: string, html: string): void | Promise<void>;
  read(): Promise<{ html?: string; text?: string } | null>;
}

export interface ContextMenuRequest {
  kind: 'cell' | 'col' | 'row' | 'tab';
  x: number;
  y: number;
  sheet?: number;
}

export interface DocState {
  engine: EngineState;
  hasBook: boolean;
  // Changes with every change of the document (commit, undo, open, save).
  version: number;
  // Counts workbooks shown (new or opened, not reloaded): a new one starts
  // with a fresh grid, scrolled to A1.
  bookView: number;
  sheetIndex: number;
  layout: SheetLayoutJson | null;
  activeInfo: CellInfoJson | null;
  // The active cell's displayed style (conditional formats included): what
  // the ribbon shows pressed and selected.
  activeStyle: StyleJson | null;
  selection: Selection;
  edit: EditState;
  status: string;
  busy: boolean;
  // How far the open in progress is (shown beside the status), or none.
  openProgress: OpenProgress | null;
  zoomOverride: number | null;
  sourcePath: string | null;
  clipboard: ClipboardCells | null;
  summary: SelectionSummary;
  colorScale: ColorScale | null;
  // The colour scale's smallest and largest number over its whole range.
  colorScaleBounds: ScaleBounds | null;
  bandedRows: boolean;
  contextMenu: ContextMenuRequest | null;
  recent: { entries: RecentEntry[] } | null;
  // The format painter's remembered style while it is on.
  painter: StyleJson | null;
  // The feature dialog that is open (find, templates, CSV import, …).
  panel: Panel | null;
  // The links bar: shown after opening a workbook that links to others.
  linksBar: boolean;
  // The sheet as last sent to the printer.
  printJob: PrintJob | null;
  // The identity of the selected chart ("chart1:0"), or none.
  selectedChart: string | null;
}

// A link of the workbook to another one, as the engine reports it.
export interface LinkJson {
  index: number;
  displayName: string;
  target: string;
  resolvedPath: string | null;
  status: string;
  candidates: string[];
}

// The status after updating links: how many files could not be found.
export function linksUpdatedStatus(missing: number): string {
  if (missing <= 0) return 'Links updated.';
  return `Updated links; ${missing} ${missing === 1 ? 'file' : 'files'} could not be found.`;
}

export interface EngineOp {
  op: string;
  [arg: string]: unknown;
}

export const UNDO_LIMIT = 80;

// The open dialog's second filter: text files go to the CSV import dialog.
export const CSV_FILTER = { name: 'CSV', extensions: ['csv', 'tsv', 'txt'] };
export function isCsvPath(path: string): boolean {
  return /\.(csv|tsv|txt)$/i.test(path);
}
const EMPTY_SUMMARY: SelectionSummary = { sum: 0, average: 0, count: 0, numeric: 0 };

// The zoom after a step, kept within 25 % … 200 % and to whole percents.
export function steppedZoom(current: number, step: number): number {
  const next = Math.round((current + step) * 100) / 100;
  return Math.min(2, Math.max(0.25, next));
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]!);
}

// The copied text (tab-separated rows) as an HTML table for programs that
// paste tables.
export function htmlTable(tsv: string): string {
  const lines = tsv.replace(/\r?\n$/, '').split(/\r?\n/);
  const rows = lines.map(
    (line) =>
      `<tr>${line
        .split('\t')
        .map((c) => `<td>${escapeHtml(c)}</td>`)
        .join('')}</tr>`,
  );
  return `<table>${rows.join('')}</table>`;
}

function parseRange(text: string): RangeRect | null {
  const m = /^([A-Z]+)(\d+)(?::([A-Z]+)(\d+))?$/.exec(text.replace(/\$/g, '').toUpperCase());
  if (!m) return null;
  const col = (letters: string) => [...letters].reduce((n, ch) => n * 26 + ch.charCodeAt(0) - 64, 0);
  const r1 = Number(m[2]);
  const c1 = col(m[1]);
  return { r1, c1, r2: m[4] ? Number(m[4]) : r1, c2: m[3] ? col(m[3]) : c1 };
}

// The dialogs that stay open when the document is replaced: they do not
// belong to it.
function keptPanel(panel: Panel | null): Panel | null {
  return panel && (panel.kind === 'tips' || panel.kind === 'about') ? panel : null;
}

export class DocumentStore {
  readonly dialogs = new DialogService();
  private doc: DocumentClient | null = null;
  private state: DocState;
  private listeners = new Set<() => void>();
  private reportedDirty: boolean | null = null;
  private pendingGuard: Promise<boolean> | null = null;
  // The text last put on the system clipboard: when the system clipboard
  // still holds it, a paste takes the internal clipboard's cells instead.
  private copiedText: string | null = null;
  // Counts opens started: an open that a later one overtook stops.
  private openCount = 0;
  // Cancels readying the shown document for edits (see prepareEdits).
  private cancelPrepare: (() => void) | null = null;

  constructor(
    readonly host: Host,
    private readonly systemClipboard: SystemClipboard | null = null,
    // The window's appearance, palette and banded rows.
    readonly appearance: AppearanceStore = sharedAppearance(),
  ) {
    this.state = {
      engine: 'loading',
      hasBook: false,
      version: 0,
      bookView: 0,
      sheetIndex: 0,
      layout: null,
      activeInfo: null,
      activeStyle: null,
      selection: selectCell(1, 1),
      edit: NO_EDIT,
      status: START_STATUS,
      busy: false,
      openProgress: null,
      zoomOverride: parseZoom(readPref(ZOOM_KEY)),
      sourcePath: null,
      clipboard: null,
      summary: EMPTY_SUMMARY,
      colorScale: null,
      colorScaleBounds: null,
      bandedRows: appearance.getSnapshot().bandedRows,
      contextMenu: null,
      recent: null,
      painter: null,
      panel: null,
      linksBar: false,
      printJob: null,
      selectedChart: null,
    };
    // Banded rows may also change from the settings vault.
    appearance.subscribe(() => {
      const bandedRows = appearance.getSnapshot().bandedRows;
      if (bandedRows !== this.state.bandedRows) this.set({ bandedRows });
    });
  }

  // ---- the external store ----

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): DocState => this.state;

  get current(): DocState {
    return this.state;
  }

  get client(): DocumentClient | null {
    return this.doc;
  }

  private set(patch: Partial<DocState>): void {
    this.state = { ...this.state, ...patch };
    for (const l of this.listeners) l();
  }

  setStatus(status: string): void {
    this.set({ status });
  }

  // ---- engine ----

  attach(doc: DocumentClient): void {
    markPhase('engine-ready');
    this.doc = doc;
    this.set({ engine: 'ready' });
    this.reportDirty(false);
  }

  engineFailed(): void {
    this.set({ engine: 'failed', status: ENGINE_FAILED_STATUS });
  }

  get hasSheet(): boolean {
    return !!this.doc && this.state.hasBook && !!this.state.layout;
  }

  get zoom(): number {
    const { zoomOverride, layout } = this.state;
    return zoomOverride ?? (layout ? layout.zoom / 100 : 1);
  }

  private reportDirty(dirty: boolean): void {
    if (this.reportedDirty === dirty) return;
    this.reportedDirty = dirty;
    this.host.invoke('set_document_dirty', { dirty }).catch(() => {});
  }

  // Re-reads what the views show after the document or the sheet changed.
  private refresh(patch: Partial<DocState> = {}, documentChanged = true): void {
    const next = { ...this.state, ...patch };
    let layout: SheetLayoutJson | null = null;
    if (this.doc && next.hasBook) {
      try {
        layout = this.doc.layout(next.sheetIndex);
      } catch {
        // A sheet that went away (deleted, undone): show the last one.
        try {
          const first = this.doc.layout(0);
          next.sheetIndex = Math.min(next.sheetIndex, first.sheets.length - 1);
          layout = this.doc.layout(next.sheetIndex);
        } catch {
          layout = null;
        }
      }
    }
    next.layout = layout;
    // A selected chart that an undo (or any change) took away is deselected,
    // so Delete clears cells again.
    if (documentChanged && next.selectedChart && !this.chartExists(next.sheetIndex, next.selectedChart))
      next.selectedChart = null;
    next.colorScaleBounds = this.scaleBounds(next.colorScale, next.sheetIndex, layout);
    if (documentChanged) next.version = this.state.version + 1;
    this.state = next;
    this.readSelection();
    for (const l of this.listeners) l();
    this.reportDirty(layout?.dirty ?? false);
  }

  private chartExists(sheet: number, identity: string): boolean {
    if (!this.doc) return false;
    try {
      const answer = this.doc.run<{ charts: { identity: string }[] }>({ op: 'sheetCharts', sheet });
      return answer.charts.some((c) => c.identity === identity);
    } catch {
      return false;
    }
  }

  // The active cell's details, its displayed style and the selection summary.
  private readSelection(): void {
    const { layout, selection, sheetIndex } = this.state;
    if (!this.doc || !layout) {
      this.state = { ...this.state, activeInfo: null, activeStyle: null, summary: EMPTY_SUMMARY };
      return;
    }
    const ref = cellKey(selection.active.row, selection.active.col);
    let activeInfo: CellInfoJson | null = null;
    let activeStyle: StyleJson | null = null;
    try {
      activeInfo = this.doc.cellInfo(sheetIndex, ref);
    } catch {
      activeInfo = null;
    }
    try {
      activeStyle = this.doc.run<StyleJson>({ op: 'displayedStyle', sheet: sheetIndex, cell: ref });
    } catch {
      activeStyle = null;
    }
    this.state = {
      ...this.state,
      activeInfo,
      activeStyle,
      summary: selectionSummary(this.selectedValues()),
    };
  }

  private selectedValues(): JsonValue[] {
    const { layout, selection, sheetIndex } = this.state;
    if (!this.doc || !layout) return [];
    const seen = new Set<string>();
    const out: JsonValue[] = [];
    for (const range of selection.ranges) {
      const r = normalize(range);
      const rect = {
        r1: r.r1,
        c1: r.c1,
        r2: Math.min(r.r2, layout.viewMaxRow),
        c2: Math.min(r.c2, layout.viewMaxCol),
      };
      if (rect.r1 > rect.r2 || rect.c1 > rect.c2) continue;
      let cells;
      try {
        cells = this.doc.cells(sheetIndex, rangeText(rect)).cells;
      } catch {
        continue;
      }
      for (const c of cells) {
        if (c.r < rect.r1 || c.r > rect.r2 || c.c < rect.c1 || c.c > rect.c2) continue;
        const key = `${c.r}:${c.c}`;
        if (seen.has(key)) continue;
        seen.add(key);
        out.push(c.v);
      }
    }
    return out;
  }

  // Whether a cell holds anything (a value or a formula).
  hasContent(row: number, col: number): boolean {
    return this.rowContent(row, col, col).has(col);
  }

  // The columns of a row between c1 and c2 that hold something.
  rowContent(row: number, c1: number, c2: number): Set<number> {
    const out = new Set<number>();
    if (!this.doc || !this.state.layout) return out;
    try {
      for (const c of this.doc.cells(this.state.sheetIndex, rangeText({ r1: row, c1, r2: row, c2 })).cells) {
        if (c.r === row && (c.f || (c.v !== null && c.v !== ''))) out.add(c.c);
      }
    } catch {
      // An unreadable window holds nothing.
    }
    return out;
  }

  // The columns (rows) holding something along one line of the sheet, read
  // once for a whole Ctrl+Arrow jump.
  lineContent(from: CellPos, horizontal: boolean): (row: number, col: number) => boolean {
    const lay = this.state.layout;
    if (!this.doc || !lay) return () => false;
    const rect = horizontal
      ? { r1: from.row, c1: 1, r2: from.row, c2: lay.viewMaxCol }
      : { r1: 1, c1: from.col, r2: lay.viewMaxRow, c2: from.col };
    const filled = new Set<number>();
    try {
      for (const c of this.doc.cells(this.state.sheetIndex, rangeText(rect)).cells) {
        if (c.f || (c.v !== null && c.v !== '')) filled.add(horizontal ? c.c : c.r);
      }
    } catch {
      // Nothing readable: every cell counts as empty.
    }
    return (row, col) =>
      horizontal ? row === from.row && filled.has(col) : col === from.col && filled.has(row);
  }

  contentEnd(from: CellPos): CellPos {
    if (!this.doc) return from;
    try {
      const text = this.doc.run<string>({
        op: 'contentBounds',
        sheet: this.state.sheetIndex,
        ref: cellKey(from.row, from.col),
      });
      const r = parseRange(text);
      if (r) return { row: Math.max(r.r1, r.r2), col: Math.max(r.c1, r.c2) };
    } catch {
      // No bounds: stay.
    }
    return from;
  }

  // ---- selection and view ----

  select(selection: Selection): void {
    const e = this.state.edit;
    // While a formula is being typed, clicks point at references instead.
    if (e.editing && e.text.startsWith('=')) return;
    this.state = { ...this.state, selection, contextMenu: null };
    this.readSelection();
    for (const l of this.listeners) l();
  }

  // Shows another sheet: any open edit is written first; a click on a tab
  // starts at A1, a right-click keeps the selection.
  setSheet(index: number, keepSelection = false): void {
    const lay = this.state.layout;
    if (!this.doc || !lay || index < 0 || index >= lay.sheets.length) return;
    this.commitEdit();
    const view: Partial<DocState> = keepSelection ? {} : { selection: selectCell(1, 1), zoomOverride: null };
    this.refresh({ ...view, sheetIndex: index, contextMenu: null, selectedChart: null }, false);
  }

  // ---- charts ----

  // A recommended chart for the primary range, in one undoable edit.
  quickChart(): boolean {
    if (!this.doc || !this.state.layout) return false;
    this.commitEdit();
    const r = normalize(primaryRange(this.state.selection));
    const range = rangeText(r);
    const suggestion = this.query<{ reason: string } | null>({ op: 'suggestQuickChart', range });
    if (!suggestion) {
      this.set({ status: QUICK_CHART_REFUSED });
      return false;
    }
    if (!this.commit({ op: 'addQuickChart', range })) return false;
    const charts = this.query<{ charts: { identity: string }[] }>({ op: 'sheetCharts' });
    const made = charts?.charts[charts.charts.length - 1]?.identity ?? null;
    this.set({ status: suggestion.reason, selectedChart: made });
    return true;
  }

  selectChart(identity: string | null): void {
    if (identity === this.state.selectedChart) return;
    if (identity) this.commitEdit();
    this.set({ selectedChart: identity, contextMenu: null });
  }

  // A moved or resized chart: its box in unzoomed sheet pixels becomes its
  // anchors, one undoable edit.
  moveChart(identity: string, rect: { x: number; y: number; width: number; height: number }): void {
    this.commit({ op: 'moveChart', chart: identity, ...rect });
  }

  deleteChart(identity: string): void {
    if (this.commit({ op: 'deleteChart', chart: identity })) this.set({ selectedChart: null });
  }

  setZoom(zoom: number): void {
    this.set({ zoomOverride: zoom });
    writePref(ZOOM_KEY, zoom);
  }

  openContextMenu(request: ContextMenuRequest | null): void {
    this.set({ contextMenu: request });
  }

  setColorScale(colorScale: ColorScale | null): void {
    const { sheetIndex, layout } = this.state;
    this.set({ colorScale, colorScaleBounds: this.scaleBounds(colorScale, sheetIndex, layout) });
  }

  // Read once per change of the document or the scale, not per drawing.
  private scaleBounds(
    scale: ColorScale | null,
    sheet: number,
    layout: SheetLayoutJson | null,
  ): ScaleBounds | null {
    if (!scale || !this.doc || !layout) return null;
    const rect = {
      r1: scale.r1,
      c1: scale.c1,
      r2: Math.min(scale.r2, layout.viewMaxRow),
      c2: Math.min(scale.c2, layout.viewMaxCol),
    };
    if (rect.r1 > rect.r2 || rect.c1 > rect.c2) return null;
    try {
      const cells = this.doc.cells(sheet, rangeText(rect)).cells;
      return numericBounds(
        cells
          .filter((c) => c.r >= rect.r1 && c.r <= rect.r2 && c.c >= rect.c1 && c.c <= rect.c2)
          .map((c) => c.v),
      );
    } catch {
      return null;
    }
  }

  toggleBanded(): void {
    this.appearance.setBandedRows(!this.state.bandedRows);
  }

  // ---- document life ----

  // Told the file's path after every load and save (none for a new
  // workbook): the shared-folder monitor's baseline for outside changes.
  onSynced: ((path: string | null) => void) | null = null;

  // The size and modification time of the file the document was read from
  // or last saved to, as they were then: a save over that file is refused
  // by the host when another program has changed it since.
  private onDisk: { path: string; stat: FileStat | null } | null = null;

  private noteOnDisk(path: string | null): Promise<void> {
    if (!path) {
      this.onDisk = null;
      return Promise.resolve();
    }
    const noted = { path, stat: null as FileStat | null };
    this.onDisk = noted;
    return this.host
      .invoke('file_stat', { path })
      .then((st) => {
        noted.stat = asFileStat(st);
      })
      .catch(() => {});
  }

  // Unsaved work right now, asked of the session itself: a cell being typed
  // into counts too.
  hasUnsavedWork(): boolean {
    if (!this.doc || !this.state.hasBook) return false;
    if (this.state.edit.editing) return true;
    try {
      return this.doc.layout(this.state.sheetIndex).dirty;
    } catch {
      return this.state.layout?.dirty ?? false;
    }
  }

  // Opens in one go (a dropped file, a reload, tests); see openInSteps.
  openBytes(bytes: Uint8Array, name: string, path: string | null, keepView = false): boolean {
    const d = this.doc;
    if (!d) return false;
    this.openCount++;
    this.set({ busy: true, status: 'Opening…' });
    try {
      this.showOpened(d, d.open(bytes, name, path), path, keepView);
      this.prepareEditsSoon(d);
      return true;
    } catch (e) {
      this.set({ busy: false, openProgress: null, status: errorText(e, 'Could not open that workbook.') });
      return false;
    }
  }

  // Opens a workbook with the window drawn between the steps: "Opening…"
  // and the progress bar show before any work, the bytes arrive
  // asynchronously, the package is read, and the first cells are drawn
  // before what only the first edit needs is built (prepareEditsSoon).
  // `bytes` is the file's contents or their pending read. False when the
  // open failed or a later open overtook this one.
  async openInSteps(
    bytes: Uint8Array | Promise<Uint8Array>,
    name: string,
    path: string | null,
    keepView = false,
  ): Promise<boolean> {
    if (!this.doc) return false;
    const count = ++this.openCount;
    const stale = () => count !== this.openCount;
    // A failed read is reported by the step that awaits it, not as unhandled.
    Promise.resolve(bytes).catch(() => {});
    this.cancelPrepare?.();
    markPhase('open-start');
    let data: Uint8Array | null = null;
    let result: OpenResult | null = null;
    try {
      const finished = await runOpenSteps(
        [
          {
            label: 'Reading the file',
            weight: 1,
            run: async () => {
              data = await bytes;
              markPhase('open-read');
            },
          },
          {
            label: 'Reading the cells',
            weight: 6,
            run: () => {
              const d = this.doc;
              if (!d || !data) throw new Error('');
              result = d.open(data, name, path);
              data = null;
              markPhase('open-parsed');
            },
          },
          {
            label: 'Drawing the sheet',
            weight: 1,
            run: () => {
              const d = this.doc;
              if (!d || !result) throw new Error('');
              this.showOpened(d, result, path, keepView);
              markPhase('open-shown');
            },
          },
        ],
        (openProgress) => {
          if (!stale()) this.set({ busy: true, status: 'Opening…', openProgress });
        },
        nextPaint,
        stale,
      );
      if (!finished) return false;
      await nextPaint();
      markPhase('open-painted');
      if (this.doc && !stale()) this.prepareEditsSoon(this.doc);
      return true;
    } catch (e) {
      if (!stale())
        this.set({ busy: false, openProgress: null, status: errorText(e, 'Could not open that workbook.') });
      return false;
    }
  }

  // The opened document on show: sheet, view and the status of the open.
  private showOpened(d: DocumentClient, result: OpenResult, path: string | null, keepView: boolean): void {
    const first = d.layout(0);
    const names = first.sheets.map((s) => s.name);
    const sheetIndex = keepView
      ? this.state.sheetIndex < names.length
        ? this.state.sheetIndex
        : first.activeIndex
      : initialSheetIndex(names, first.activeIndex);
    const view: Partial<DocState> = keepView
      ? {}
      : {
          selection: selectCell(1, 1),
          zoomOverride: null,
          bookView: this.state.bookView + 1,
          selectedChart: null,
          colorScale: null,
        };
    this.dialogs.cancelAll();
    this.refresh({
      ...view,
      sheetIndex,
      sourcePath: path,
      edit: NO_EDIT,
      hasBook: true,
      busy: false,
      openProgress: null,
      contextMenu: null,
      panel: keptPanel(this.state.panel),
      linksBar: result.links > 0,
      status: loadStatus(result.sheets, result.formulas, result.percent, result.links),
    });
    void this.noteOnDisk(path);
    this.onSynced?.(path);
  }

  // Once the window is idle after an open, builds what the first edit would
  // otherwise build first, so that edit shows as quickly as any other. An
  // edit made before then builds it itself.
  private prepareEditsSoon(d: DocumentClient): void {
    this.cancelPrepare?.();
    this.cancelPrepare = whenIdle(() => {
      this.cancelPrepare = null;
      if (this.doc !== d) return;
      try {
        if (d.prepareEdits()) markPhase('edits-ready');
      } catch {
        // the first edit builds it instead
      }
    });
  }

  // `overwrite`: the user chose to replace a file another program changed.
  private async saveTo(path: string, overwrite = false): Promise<boolean> {
    const d = this.doc;
    if (!d || !this.state.hasBook) return false;
    try {
      markPhase('save-start');
      const bytes = d.packageBytes(path);
      markPhase('save-packaged');
      const disk = this.onDisk;
      const since = !overwrite && disk?.path === path && this.state.sourcePath === path ? disk.stat : null;
      const answer = await writeFileBytes(this.host, path, bytes, since);
      markPhase('save-written');
      if (answer?.changed) return this.askOverwriteChanged(path);
      d.markSaved(path);
      await this.noteOnDisk(path);
      this.onSynced?.(path);
      this.refresh({ sourcePath: path, status: `Saved ${fileNameOf(path)}` });
      markPhase('save-shown');
      this.host.invoke('add_recent_file', { path }).catch(() => {});
      return true;
    } catch (e) {
      this.set({ status: errorText(e, 'Could not save the workbook.') });
      return false;
    }
  }

  // The file was changed by another program since it was opened or saved:
  // overwrite it, or leave it and keep the document unsaved.
  private async askOverwriteChanged(path: string): Promise<boolean> {
    const name = fileNameOf(path);
    const choice = await this.dialogs.ask({
      testId: 'changed-on-disk',
      title: 'File changed',
      message: `${name} has been changed by another program since you opened it. Overwrite it with your version?`,
      buttons: [
        { id: 'overwrite', label: 'Overwrite' },
        { id: 'cancel', label: 'Cancel', primary: true },
      ],
      cancelId: 'cancel',
    });
    if (choice === 'overwrite') return this.saveTo(path, true);
    this.set({ status: `Not saved: ${name} was changed by another program.` });
    return false;
  }

  async saveAs(): Promise<boolean> {
    if (!this.state.hasBook) return false;
    this.commitEdit();
    const name = this.state.layout?.workbook ?? 'Untitled.xlsx';
    let chosen: string | null;
    try {
      chosen = await this.host.dialog.save({
        defaultPath: this.state.sourcePath ?? proposedSaveName(name),
        title: 'Save workbook',
        filters: saveFilters(name),
      });
    } catch (e) {
      this.set({ status: errorText(e, 'Could not save the workbook.') });
      return false;
    }
    if (!chosen) return false;
    return this.saveTo(chosen);
  }

  // An open cell edit is written first: what was typed is saved too.
  async save(): Promise<boolean> {
    if (!this.state.hasBook) return false;
    this.commitEdit();
    const path = this.state.sourcePath;
    return path ? this.saveTo(path) : this.saveAs();
  }

  // Save / Don't Save / Cancel when the document has unsaved changes; true
  // when it may be replaced or closed.
  confirmLeave(): Promise<boolean> {
    this.commitEdit();
    if (!this.state.hasBook || !this.state.layout?.dirty) return Promise.resolve(true);
    if (this.pendingGuard) return this.pendingGuard;
    const name = (this.state.layout.workbook ?? '').trim();
    const shown = name ? fileNameOf(name) : 'Untitled';
    const result = this.dialogs
      .ask({
        testId: 'unsaved',
        title: 'Unsaved changes',
        message: `Do you want to save changes to ${shown}?`,
        buttons: [
          { id: 'save', label: 'Save', primary: true },
          { id: 'dont-save', label: "Don't Save" },
          { id: 'cancel', label: 'Cancel' },
        ],
        cancelId: 'cancel',
        keepOnBackdrop: true,
      })
      .then(async (a) => {
        if (a === 'cancel') return false;
        if (a === 'dont-save') return true;
        return this.save();
      });
    this.pendingGuard = result.finally(() => {
      this.pendingGuard = null;
    });
    return this.pendingGuard;
  }

  // `prefetched`: the file's contents already being read.
  async loadPath(path: string, name: string, prefetched?: Promise<Uint8Array>): Promise<boolean> {
    return this.openInSteps(prefetched ?? readFileBytes(this.host, path), name, path);
  }

  async open(): Promise<void> {
    if (!this.doc || !(await this.confirmLeave())) return;
    let chosen: string | string[] | null;
    try {
      chosen = await this.host.dialog.open({
        multiple: false,
        directory: false,
        title: 'Open workbook',
        filters: [...OPEN_FILTERS, CSV_FILTER],
      });
    } catch (e) {
      this.set({ status: errorText(e, 'Could not open that workbook.') });
      return;
    }
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!path) return;
    if (isCsvPath(path)) return this.openCsvPath(path);
    await this.loadPath(path, fileNameOf(path));
    this.host.invoke('add_recent_file', { path }).catch(() => {});
  }

  // `prefetched`: the file's contents, read while the engine was loading.
  async openPath(path: string, prefetched?: Promise<Uint8Array>): Promise<void> {
    if (!this.doc || !(await this.confirmLeave())) return;
    await this.loadPath(path, fileNameOf(path), prefetched);
  }

  // Shown at once; the list fills in when the host answers.
  showOpenRecent(): void {
    this.set({ recent: { entries: [] } });
    this.host.invoke('get_recent_files').then(
      (raw) => {
        if (this.state.recent) this.set({ recent: { entries: parseRecentList(raw) } });
      },
      () => {},
    );
  }

  closeOpenRecent(): void {
    this.set({ recent: null });
  }

  openPanel(panel: Panel): void {
    this.set({ panel, contextMenu: null });
  }

  closePanel(): void {
    if (this.state.panel) this.set({ panel: null });
  }

  // Makes a cell part of the drawn area of the current sheet (a view change:
  // no undo step, no dirty mark).
  growExtent(row: number, col: number): void {
    const lay = this.state.layout;
    if (!this.doc || !lay || (row <= lay.viewMaxRow && col <= lay.viewMaxCol)) return;
    if (this.query({ op: 'growViewExtent', row, col })) this.refresh({}, false);
  }

  // The recent list keeps its order: only the Open dialog moves a path up.
  async openRecent(entry: RecentEntry): Promise<void> {
    this.set({ recent: null });
    if (!(await this.confirmLeave())) return;
    await this.loadPath(entry.path, entry.name);
  }

  // Re-reads the open file in place: sheet, selection and zoom stay.
  // No question is asked: with `onlyIfClean` the reload refuses, replacing
  // nothing, once there is unsaved work; without it the user chose to drop it.
  async reload({ onlyIfClean = false }: { onlyIfClean?: boolean } = {}): Promise<void> {
    if (!this.doc) return;
    try {
      await reloadFromPath(
        this.host,
        this.state.sourcePath,
        (bytes, path) =>
          !(onlyIfClean && this.hasUnsavedWork()) &&
          this.openBytes(bytes, this.state.layout?.workbook ?? fileNameOf(path), path, true),
      );
    } catch (e) {
      this.set({ status: RELOAD_FAILED });
      throw e;
    }
  }

  async newWorkbook(): Promise<void> {
    const d = this.doc;
    if (!d || !(await this.confirmLeave())) return;
    d.newBlank();
    this.onSynced?.(null);
    this.dialogs.cancelAll();
    this.refresh({
      sourcePath: null,
      hasBook: true,
      sheetIndex: 0,
      selection: selectCell(1, 1),
      zoomOverride: null,
      bookView: this.state.bookView + 1,
      selectedChart: null,
      edit: NO_EDIT,
      colorScale: null,
      contextMenu: null,
      panel: keptPanel(this.state.panel),
      linksBar: false,
      status: 'New workbook.',
    });
  }

  // A new workbook from a built-in template: no undo entry, no save path
  // (the first save asks for a name), sheet 0 with A1 selected.
  async newFromTemplate(id: string): Promise<void> {
    const d = this.doc;
    if (!d || !(await this.confirmLeave())) return;
    let answer: { status: string } | null;
    try {
      answer = d.run<{ status: string }>({ op: 'newFromTemplate', id });
    } catch (e) {
      this.set({ status: errorText(e, 'Could not start that template.') });
      return;
    }
    this.onSynced?.(null);
    this.dialogs.cancelAll();
    this.refresh({
      sourcePath: null,
      hasBook: true,
      sheetIndex: 0,
      selection: selectCell(1, 1),
      zoomOverride: null,
      bookView: this.state.bookView + 1,
      edit: NO_EDIT,
      colorScale: null,
      contextMenu: null,
      panel: null,
      linksBar: false,
      status: answer.status,
    });
  }

  // Writes a CSV text into the sheet from the active cell: one edit.
  importCsv(text: string, delimiter: string): boolean {
    const { active } = this.state.selection;
    if (!this.commit({ op: 'importCsv', text, delimiter, ref: cellKey(active.row, active.col) }))
      return false;
    this.set({ panel: null, status: 'Imported CSV.' });
    return true;
  }

  // A CSV file chosen in the open dialog: its text goes to the import
  // dialog (a blank workbook is started when none is open).
  async openCsvPath(path: string): Promise<void> {
    let text: string;
    try {
      const bytes = await readFileBytes(this.host, path);
      text = new TextDecoder('utf-8').decode(bytes);
    } catch (e) {
      this.set({ status: errorText(e, 'Could not read that CSV.') });
      return;
    }
    if (!this.state.hasBook) await this.newWorkbook();
    if (!this.state.hasBook) return;
    this.openPanel({ kind: 'csv', file: { name: fileNameOf(path), text } });
  }

  // ---- page setup and print ----

  // Stores the setup on the sheet (one undoable edit) and hands the sheet,
  // laid out for paper, to the printer on the next frame.
  print(setup: PageSetupJson): void {
    const d = this.doc;
    if (!d || !this.hasSheet) return;
    this.commitEdit();
    if (!this.commit({ op: 'setPageSetup', setup })) return;
    const layout = this.query<{ scale: number; setup: PageSetupJson }>({ op: 'printLayout' });
    const lay = this.state.layout;
    if (!layout || !lay) return;
    const bounds = parseRange(this.query<string>({ op: 'contentBounds', ref: 'A1' }) ?? 'A1') ?? {
      r1: 1,
      c1: 1,
      r2: 1,
      c2: 1,
    };
    const lastRow = Math.max(bounds.r1, bounds.r2);
    const lastCol = Math.max(bounds.c1, bounds.c2);
    let window: CellWindowJson;
    try {
      window = d.cells(this.state.sheetIndex, rangeText({ r1: 1, c1: 1, r2: lastRow, c2: lastCol }));
    } catch (e) {
      this.set({ status: errorText(e, 'Could not print the sheet.') });
      return;
    }
    const colWidths: number[] = [];
    for (let c = 1; c <= lastCol; c++) {
      const span = lay.cols.find(([min, max]) => c >= min && c <= max);
      colWidths.push(span ? (span[3] ? 0 : colWidthToPx(span[2])) : colWidthToPx(lay.defaultColWidth));
    }
    const rowHeights: number[] = [];
    for (let r = 1; r <= lastRow; r++) {
      const row = lay.rows.find(([n]) => n === r);
      rowHeights.push(row ? (row[2] ? 0 : pointsToPx(row[1])) : pointsToPx(lay.defaultRowHeight));
    }
    const s = layout.setup;
    this.set({
      printJob: {
        id: (this.state.printJob?.id ?? 0) + 1,
        size: s.size,
        orientation: s.orientation,
        fit: s.fit,
        printGridlines: s.printGridlines,
        scale: layout.scale,
        colWidths,
        rowHeights,
        cells: window.cells,
        styles: window.styles,
      },
    });
  }

  // ---- links to other workbooks ----

  hideLinksBar(): void {
    if (this.state.linksBar) this.set({ linksBar: false });
  }

  links(): LinkJson[] {
    return this.query<{ links: LinkJson[] }>({ op: 'linkSources' })?.links ?? [];
  }

  // Reads the linked files (one link, or all) through the host and reloads
  // them in the engine. The document is replaced without an undo step.
  async updateLinks(index?: number): Promise<void> {
    if (!this.doc || !this.state.hasBook) return;
    this.set({ busy: true, status: 'Updating links…' });
    try {
      const links = this.links().filter((l) => index === undefined || l.index === index);
      const files: Record<string, number[] | null> = {};
      for (const link of links) {
        for (const path of link.candidates) {
          if (path in files) continue;
          try {
            files[path] = Array.from(await readFileBytes(this.host, path));
            break;
          } catch {
            files[path] = null;
          }
        }
      }
      const op: EngineOp = { op: 'updateLinks', files };
      if (index !== undefined) op.index = index;
      const answer = this.doc.run<{ missing: number }>(op);
      this.refresh({ linksBar: false, busy: false, status: linksUpdatedStatus(answer.missing) });
    } catch (e) {
      this.set({ busy: false, status: errorText(e, 'Could not update links.') });
    }
  }

  // Points a link at a file chosen in the open dialog and reads it from there.
  async changeLinkSource(index: number): Promise<void> {
    if (!this.doc || !this.state.hasBook) return;
    let chosen: string | string[] | null;
    try {
      chosen = await this.host.dialog.open({
        multiple: false,
        directory: false,
        title: 'Open workbook',
        filters: OPEN_FILTERS,
      });
    } catch (e) {
      this.set({ status: errorText(e, 'Could not update links.') });
      return;
    }
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!path) return;
    if (!this.commit({ op: 'changeLinkSource', index, target: path })) return;
    await this.updateLinks(index);
  }

  keepCachedValues(): void {
    if (!this.doc || !this.state.hasBook) return;
    if (this.query({ op: 'keepCachedValues' }) === null) return;
    this.refresh({ linksBar: false, status: 'Kept the values saved in this workbook.' }, false);
  }

  // ---- changes: one engine command, one undo step ----

  // Runs an edit on the current sheet (unless the command names one).
  // `after`: what else changes with it (a selection that moves on), shown
  // in the same refresh.
  commit(op: EngineOp, after: Partial<DocState> = {}): boolean {
    const d = this.doc;
    if (!d || !this.state.hasBook) return false;
    markPhase('commit-start');
    try {
      d.run({ sheet: this.state.sheetIndex, ...op });
    } catch (e) {
      this.set({ status: errorText(e, 'That change could not be made.') });
      return false;
    }
    markPhase('commit-run');
    this.refresh(after);
    markPhase('commit-refreshed');
    void nextPaint().then(() => markPhase('commit-painted'));
    return true;
  }

  // Runs a query on the current sheet; null when it was refused.
  query<T>(op: EngineOp): T | null {
    if (!this.doc) return null;
    try {
      return this.doc.run<T>({ sheet: this.state.sheetIndex, ...op });
    } catch {
      return null;
    }
  }

  undo(): void {
    this.step(false);
  }

  redo(): void {
    this.step(true);
  }

  // Undo and redo close an open edit without writing it.
  private step(redo: boolean): void {
    const d = this.doc;
    if (!d || !this.state.hasBook) return;
    const moved = redo ? d.redo() : d.undo();
    if (!moved) {
      this.set({ edit: NO_EDIT });
      return;
    }
    this.refresh({ edit: NO_EDIT, status: redo ? 'Redo' : 'Undo' });
  }

  // ---- cell editing ----

  startEdit(row: number, col: number, text?: string, origin: 'grid' | 'bar' = 'grid'): void {
    const d = this.doc;
    if (!d || !this.state.layout) return;
    const e = this.state.edit;
    if (e.editing && !e.text.startsWith('=')) this.commitEdit();
    const sel = this.state.selection;
    if (sel.active.row !== row || sel.active.col !== col) this.select(selectCell(row, col));
    let initial = text;
    if (initial === undefined) {
      try {
        initial = d.cellInfo(this.state.sheetIndex, cellKey(row, col)).editText;
      } catch {
        initial = '';
      }
    }
    this.set({ edit: { editing: true, text: initial, caret: initial.length, origin }, contextMenu: null });
    markPhase('edit-open');
  }

  changeEdit(text: string, caret: number): void {
    this.set({ edit: { ...this.state.edit, text, caret } });
  }

  // Writes the open edit into its cell; `move` then moves the active cell.
  commitEdit(move?: { dr: number; dc: number }): void {
    const { edit: e, selection: sel, layout } = this.state;
    if (!e.editing) return;
    const { row, col } = sel.active;
    this.state = { ...this.state, edit: NO_EDIT };
    // The active cell moves on in the commit's own refresh: the views read
    // and draw the new state once.
    const next =
      move && layout
        ? selectCell(clamp(row + move.dr, 1, layout.viewMaxRow), clamp(col + move.dc, 1, layout.viewMaxCol))
        : null;
    const written = this.commit(
      { op: 'setCellFromText', ref: cellKey(row, col), text: e.text },
      next ? { selection: next, contextMenu: null } : {},
    );
    if (!written) {
      this.set({ edit: NO_EDIT });
      if (next) this.select(next);
    }
  }

  cancelEdit(): void {
    this.set({ edit: NO_EDIT });
  }

  insertReference(ref: string): void {
    const e = this.state.edit;
    if (!e.editing) return;
    const text = e.text.slice(0, e.caret) + ref + e.text.slice(e.caret);
    this.set({ edit: { ...e, text, caret: e.caret + ref.length } });
  }

  // ---- format painter ----

  // On: remember the active cell's displayed style (borders included). It
  // stays on, each click painting one cell, until toggled off.
  togglePainter(): void {
    if (this.state.painter) {
      this.set({ painter: null });
      return;
    }
    const { active } = this.state.selection;
    const style = this.query<StyleJson>({ op: 'displayedStyle', cell: cellKey(active.row, active.col) });
    if (style) this.set({ painter: style });
  }

  // A click while the painter is on: the cell takes the style as its own
  // undoable edit. False when the painter is off.
  paintCell(row: number, col: number): boolean {
    const style = this.state.painter;
    if (!style || !this.hasSheet) return false;
    this.select(selectCell(row, col));
    this.commit({ op: 'applyFormatPainter', cell: cellKey(row, col), style });
    return true;
  }

  // ---- clipboard ----

  copy(cut = false): void {
    if (!this.hasSheet) return;
    const range = primaryRange(this.state.selection);
    const answer = this.query<{ text: string; clipboard: ClipboardCells }>({
      op: 'copySelection',
      range: rangeText(normalize(range)),
      cut,
    });
    if (!answer) return;
    this.copiedText = answer.text;
    try {
      void Promise.resolve(this.systemClipboard?.write(answer.text, htmlTable(answer.text))).catch(() => {});
    } catch {
      // The system clipboard is a convenience; the internal one holds the cells.
    }
    this.set({ clipboard: answer.clipboard });
    if (cut) this.commit({ op: 'clearCells', range: rangeText(normalize(range)), mode: 'contents' });
    this.set({ status: cut ? 'Cut' : 'Copied' });
  }

  // The internal clipboard's cells, unless the system clipboard now holds
  // something else (copied in another program), which then wins.
  async paste(): Promise<void> {
    if (!this.hasSheet) return;
    let system: { html?: string; text?: string } | null = null;
    try {
      system = (await this.systemClipboard?.read()) ?? null;
    } catch {
      system = null;
    }
    const { active } = this.state.selection;
    const ref = cellKey(active.row, active.col);
    const systemIsOurs = !system || (!system.html && !system.text) || system.text === this.copiedText;
    if (this.state.clipboard && systemIsOurs) {
      if (this.commit({ op: 'pasteClipboard', ref, clipboard: this.state.clipboard }))
        this.setStatus('Pasted');
      return;
    }
    if (system && (system.html || system.text)) this.pasteExternal(system);
  }

  // A paste from another program: its HTML table, or failing that its text.
  pasteExternal(data: { html?: string; text?: string }): boolean {
    if (!this.hasSheet) return false;
    const { active } = this.state.selection;
    const op: EngineOp = { op: 'pasteText', ref: cellKey(active.row, active.col) };
    if (data.html) op.html = data.html;
    if (data.text) op.text = data.text;
    const before = this.state.version;
    if (!this.commit(op)) return false;
    if (this.state.version !== before) this.setStatus('Pasted');
    return true;
  }

  pasteSpecial(mode: 'values' | 'formats' | 'formulas' | 'transpose'): void {
    const cb = this.state.clipboard;
    if (!cb || !this.hasSheet) return;
    const { active } = this.state.selection;
    if (this.commit({ op: 'pasteSpecial', ref: cellKey(active.row, active.col), clipboard: cb, mode }))
      this.setStatus('Pasted');
  }
}

export { commandFailure };
