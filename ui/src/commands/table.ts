// Every command of the window in one table: its label, the shortcut shown
// beside it, when it is available and what it does. The keyboard map, the
// native menu's ids, the context menus and the title bar all run commands
// from here, through `runCommand`.
import { accountAvailable, openAccountPanel } from '../account/accountCommand';
import { cellKey, normalize, primaryRange, rangeText } from '../grid/selection';
import type { RangeRect } from '../grid/selection';
import { PALETTE_IDS } from '../appearance/themes';
import { DEFAULT_LIST_SOURCE } from '../dialogs/ValidationDialog';
import { steppedZoom } from '../shell/store';
import type { DocState, DocumentStore, EngineOp } from '../shell/store';

export interface CommandContext {
  store: DocumentStore;
  openNewWindow(): void;
}

// What `enabled` sees: the store's state plus two derived flags.
export interface CommandState extends DocState {
  hasSheet: boolean;
  canUndo: boolean;
  canRedo: boolean;
}

export interface Command {
  id: string;
  label: string;
  // Shown at the right of a menu item.
  shortcut?: string;
  enabled(s: CommandState): boolean;
  run(ctx: CommandContext, arg?: unknown): void | Promise<unknown>;
}

export function commandState(s: DocState): CommandState {
  return {
    ...s,
    hasSheet: s.hasBook && !!s.layout,
    canUndo: !!s.layout?.canUndo,
    canRedo: !!s.layout?.canRedo,
  };
}

const always = () => true;
const never = () => false;
const withSheet = (s: CommandState) => s.hasSheet && !s.busy;
const withBook = (s: CommandState) => s.hasBook && !s.busy;

function range(store: DocumentStore): RangeRect {
  return normalize(primaryRange(store.current.selection));
}

function spanOf(a: number, b: number): number[] {
  const out: number[] = [];
  for (let i = a; i <= b; i++) out.push(i);
  return out;
}

// Style commands act on every selected range, with the active cell's style
// as the starting point of a toggle: one undo step.
function styleOp(store: DocumentStore, op: string, args: Record<string, unknown> = {}): EngineOp {
  const sel = store.current.selection;
  const ranges = sel.ranges.map((r) => rangeText(normalize(r)));
  return { op, ranges, active: cellKey(sel.active.row, sel.active.col), ...args };
}

// A prompted number: finite and at least `min` (above it when `strict`).
export function promptedNumber(text: string | null, min: number, strict: boolean): number | null {
  if (text === null || text.trim() === '') return null;
  const n = Number(text.trim());
  if (!Number.isFinite(n)) return null;
  if (strict ? n <= min : n < min) return null;
  return n;
}

async function askNumber(store: DocumentStore, title: string, label: string, value: string) {
  return store.dialogs.prompt({ title, label, value });
}

// The columns of the primary range get a width; 0 hides them.
async function columnWidth(store: DocumentStore) {
  const r = range(store);
  const lay = store.current.layout!;
  const active = store.current.selection.active.col;
  const span = lay.cols.find(([min, max]) => active >= min && active <= max);
  const width = span ? span[2] : lay.defaultColWidth;
  const n = promptedNumber(
    await askNumber(store, 'Column Width', 'Column width (characters)', String(Math.round(width * 10) / 10)),
    0,
    false,
  );
  if (n === null) return;
  const cols = spanOf(r.c1, r.c2);
  if (n === 0) store.commit({ op: 'setColumnHidden', cols, hidden: true });
  else store.commit({ op: 'setColumnWidths', cols, widths: cols.map(() => n) });
}

async function rowHeight(store: DocumentStore) {
  const r = range(store);
  const lay = store.current.layout!;
  const active = store.current.selection.active.row;
  const height = lay.rows.find(([row]) => row === active)?.[1] ?? lay.defaultRowHeight;
  const n = promptedNumber(
    await askNumber(store, 'Row Height', 'Row height (points)', String(height)),
    0,
    false,
  );
  if (n === null) return;
  const rows = spanOf(r.r1, r.r2);
  if (n === 0) store.commit({ op: 'setRowsHidden', rows, hidden: true });
  else store.commit({ op: 'setRowHeights', rows, heights: rows.map(() => n) });
}

// The grid's context menu items: a number above 0, never a hide.
async function contextRowHeight(store: DocumentStore) {
  const r = range(store);
  const lay = store.current.layout!;
  const height = lay.rows.find(([row]) => row === r.r1)?.[1] ?? lay.defaultRowHeight;
  const n = promptedNumber(
    await store.dialogs.prompt({ title: 'Row Height', label: 'Height', value: String(height) }),
    0,
    true,
  );
  if (n === null) return;
  const rows = spanOf(r.r1, r.r2);
  store.commit({ op: 'setRowHeights', rows, heights: rows.map(() => n) });
}

async function contextColumnWidth(store: DocumentStore) {
  const r = range(store);
  const n = promptedNumber(
    await store.dialogs.prompt({ title: 'Column Width', label: 'Width', value: '10' }),
    0,
    true,
  );
  if (n === null) return;
  const cols = spanOf(r.c1, r.c2);
  store.commit({ op: 'setColumnWidths', cols, widths: cols.map(() => n) });
}

async function quickRule(store: DocumentStore, choice: string) {
  const args: Record<string, unknown> = { choice };
  if (choice === 'gt' || choice === 'lt' || choice === 'eq') {
    const value = await store.dialogs.prompt({
      title: 'Conditional Formatting',
      label: 'Value to compare',
      value: '0',
    });
    if (value === null) return;
    args.value = value;
  }
  store.commit({ op: 'addQuickRule', range: rangeText(range(store)), ...args });
}

// Go To: a cell becomes the only selected cell, a range the one selected
// range with the anchor and the active cell at its first cell as typed. A
// target beyond the drawn area grows it, so the grid draws and scrolls to it.
export async function goTo(store: DocumentStore): Promise<void> {
  const text = await store.dialogs.prompt({
    title: 'Go To',
    label: 'Cell or range',
    value: '',
    confirmLabel: 'Go',
  });
  if (text === null) return;
  const target = store.query<RangeRect | null>({ op: 'parseGoToText', text });
  if (!target) {
    store.setStatus('Enter a cell such as F30.');
    return;
  }
  store.growExtent(Math.max(target.r1, target.r2), Math.max(target.c1, target.c2));
  const first = { row: target.r1, col: target.c1 };
  store.select({ ranges: [target], anchor: first, active: first });
}

function freeze(store: DocumentStore, rows: number, cols: number) {
  store.commit({ op: 'setFreezePanes', rows, cols });
}

function zoomBy(store: DocumentStore, step: number) {
  store.setZoom(step === 0 ? 1 : steppedZoom(store.zoom, step));
}

// Whether a hide from the grid's menu hides columns: a column request, or a
// range that covers whole columns.
function hidesColumns(store: DocumentStore, kind: unknown): boolean {
  if (kind === 'col') return true;
  if (kind === 'row') return false;
  const r = range(store);
  return r.r1 === 1 && r.r2 >= store.current.layout!.viewMaxRow;
}

function sheetArg(store: DocumentStore, arg: unknown): number {
  return typeof arg === 'number' ? arg : store.current.sheetIndex;
}

const SCALES: Record<string, string[]> = {
  '2': ['#F8696B', '#63BE7B'],
  '3': ['#F8696B', '#FFEB84', '#63BE7B'],
};

function colorScale(store: DocumentStore, kind: '2' | '3') {
  const r = range(store);
  store.setColorScale({ ...r, kind, colors: SCALES[kind] });
}

export const COMMANDS: Command[] = [
  // ---- file ----
  {
    id: 'new',
    label: 'New',
    shortcut: 'Ctrl+N',
    enabled: (s) => s.engine === 'ready' && !s.busy,
    run: ({ store }) => store.newWorkbook(),
  },
  {
    id: 'open',
    label: 'Open…',
    shortcut: 'Ctrl+O',
    enabled: (s) => s.engine === 'ready' && !s.busy,
    run: ({ store }) => store.open(),
  },
  {
    id: 'open-recent',
    label: 'Open Recent…',
    enabled: (s) => s.engine === 'ready',
    run: ({ store }) => store.showOpenRecent(),
  },
  { id: 'save', label: 'Save', shortcut: 'Ctrl+S', enabled: withBook, run: ({ store }) => store.save() },
  {
    id: 'save-as',
    label: 'Save As…',
    shortcut: 'Ctrl+Shift+S',
    enabled: withBook,
    run: ({ store }) => store.saveAs(),
  },
  {
    id: 'new-window',
    label: 'New Window',
    shortcut: 'Ctrl+Shift+N',
    enabled: always,
    run: (ctx) => ctx.openNewWindow(),
  },
  {
    id: 'templates',
    label: 'New from Template…',
    enabled: (s) => s.engine === 'ready' && !s.busy,
    run: ({ store }) => store.openPanel({ kind: 'templates' }),
  },
  {
    id: 'page-setup',
    label: 'Page Setup…',
    shortcut: 'Ctrl+P',
    enabled: withSheet,
    run: ({ store }) => store.openPanel({ kind: 'page-setup' }),
  },
  {
    id: 'print',
    label: 'Print…',
    shortcut: 'Ctrl+P',
    enabled: withSheet,
    run: ({ store }) => store.openPanel({ kind: 'page-setup' }),
  },
  // ---- edit ----
  {
    id: 'undo',
    label: 'Undo',
    shortcut: 'Ctrl+Z',
    enabled: (s) => s.hasBook && s.canUndo,
    run: ({ store }) => store.undo(),
  },
  {
    id: 'redo',
    label: 'Redo',
    shortcut: 'Ctrl+Shift+Z',
    enabled: (s) => s.hasBook && s.canRedo,
    run: ({ store }) => store.redo(),
  },
  { id: 'cut', label: 'Cut', shortcut: '⌘X', enabled: withSheet, run: ({ store }) => store.copy(true) },
  { id: 'copy', label: 'Copy', shortcut: '⌘C', enabled: withSheet, run: ({ store }) => store.copy(false) },
  { id: 'paste', label: 'Paste', shortcut: '⌘V', enabled: withSheet, run: ({ store }) => store.paste() },
  ...(['values', 'formats', 'formulas', 'transpose'] as const).map((mode): Command => ({
    id: `paste-${mode}`,
    label: mode[0].toUpperCase() + mode.slice(1),
    enabled: (s) => withSheet(s) && !!s.clipboard && s.clipboard.cells.length > 0,
    run: ({ store }) => store.pasteSpecial(mode),
  })),
  ...(['contents', 'formats', 'all'] as const).map((mode): Command => ({
    id: `clear-${mode}`,
    label: `Clear ${mode[0].toUpperCase() + mode.slice(1)}`,
    enabled: withSheet,
    run: ({ store }) => {
      store.commit({ op: 'clearCells', range: rangeText(range(store)), mode });
    },
  })),
  {
    id: 'find',
    label: 'Find…',
    shortcut: 'Ctrl+F',
    enabled: withSheet,
    run: ({ store }) => store.openPanel({ kind: 'find' }),
  },
  {
    id: 'replace',
    label: 'Find and Replace…',
    shortcut: 'Ctrl+H',
    enabled: withSheet,
    run: ({ store }) => store.openPanel({ kind: 'find' }),
  },
  { id: 'goto', label: 'Go To…', shortcut: 'Ctrl+G', enabled: withSheet, run: ({ store }) => goTo(store) },
  {
    id: 'select-rows',
    label: 'Select Rows',
    shortcut: 'Shift+Space',
    enabled: withSheet,
    run: ({ store }) => {
      const r = range(store);
      const maxCol = store.current.layout!.viewMaxCol;
      const cell = { row: r.r1, col: 1 };
      store.select({ ranges: [{ r1: r.r1, c1: 1, r2: r.r2, c2: maxCol }], anchor: cell, active: cell });
    },
  },
  {
    id: 'select-columns',
    label: 'Select Columns',
    shortcut: 'Ctrl+Space',
    enabled: withSheet,
    run: ({ store }) => {
      const r = range(store);
      const maxRow = store.current.layout!.viewMaxRow;
      const cell = { row: 1, col: r.c1 };
      store.select({ ranges: [{ r1: 1, c1: r.c1, r2: maxRow, c2: r.c2 }], anchor: cell, active: cell });
    },
  },
  // ---- format ----
  ...(
    [
      ['bold', 'Bold', 'toggleBold', 'Ctrl+B'],
      ['italic', 'Italic', 'toggleItalic', 'Ctrl+I'],
      ['underline', 'Underline', 'toggleUnderline', 'Ctrl+U'],
      ['strike', 'Strikethrough', 'toggleStrike', undefined],
      ['wrap', 'Wrap Text', 'toggleWrap', undefined],
      ['grow-font', 'Increase Font Size', 'increaseFontSize', undefined],
      ['shrink-font', 'Decrease Font Size', 'decreaseFontSize', undefined],
    ] as const
  ).map(([id, label, op, shortcut]): Command => ({
    id,
    label,
    shortcut,
    enabled: withSheet,
    run: ({ store }) => {
      store.commit(styleOp(store, op));
    },
  })),
  // Formatting with a value chosen in the ribbon: the argument is the font
  // name, size, colour, alignment, cell style name or number format.
  ...(
    [
      ['font', 'Font', 'setFontName', 'name'],
      ['font-size', 'Font Size', 'setFontSize', 'size'],
      ['font-color', 'Font Color', 'setFontColor', 'color'],
      ['fill-color', 'Fill Color', 'setFillColor', 'color'],
      ['align', 'Align', 'setHAlign', 'align'],
      ['valign', 'Vertical Align', 'setVAlign', 'align'],
      ['cell-style', 'Cell Styles', 'applyCellStyle', 'name'],
    ] as const
  ).map(([id, label, op, field]): Command => ({
    id,
    label,
    enabled: withSheet,
    run: ({ store }, value) => {
      if (value === undefined) return;
      store.commit(styleOp(store, op, { [field]: value }));
    },
  })),
  {
    id: 'num-fmt',
    label: 'Number Format',
    enabled: withSheet,
    // {fmt, fmtId} or {preset}.
    run: ({ store }, format) => {
      if (format && typeof format === 'object')
        store.commit(styleOp(store, 'setNumberFormat', format as Record<string, unknown>));
    },
  },
  {
    id: 'num-fmt-custom',
    label: 'Custom Number Format…',
    enabled: withSheet,
    // Asks for a format code, starting from the active cell's.
    run: async ({ store }) => {
      const code = await store.dialogs.prompt({
        title: 'Custom Number Format',
        label: 'Format code',
        value: store.current.activeStyle?.numFmt ?? 'General',
      });
      if (code === null || code.trim() === '') return;
      store.commit(styleOp(store, 'setNumberFormat', { fmt: code.trim(), fmtId: 164 }));
    },
  },
  {
    id: 'function',
    label: 'Insert Function',
    enabled: withSheet,
    run: ({ store }, name) => {
      const { active } = store.current.selection;
      store.startEdit(active.row, active.col, `=${typeof name === 'string' ? name : 'SUM'}(`);
    },
  },
  {
    id: 'filter-ribbon',
    label: 'Filter',
    enabled: withSheet,
    run: ({ store }) => store.setStatus('AutoFilter is not available yet.'),
  },
  {
    id: 'painter',
    label: 'Format Painter',
    enabled: withSheet,
    run: ({ store }) => store.togglePainter(),
  },
  {
    id: 'inc-decimals',
    label: 'Increase Decimals',
    enabled: withSheet,
    run: ({ store }) => {
      store.commit(styleOp(store, 'stepDecimals', { direction: 1 }));
    },
  },
  {
    id: 'dec-decimals',
    label: 'Decrease Decimals',
    enabled: withSheet,
    run: ({ store }) => {
      store.commit(styleOp(store, 'stepDecimals', { direction: -1 }));
    },
  },
  {
    id: 'merge-center',
    label: 'Merge & Center',
    enabled: withSheet,
    run: ({ store }) => {
      store.commit({ op: 'mergeAndCenter', range: rangeText(range(store)) });
    },
  },
  {
    id: 'border',
    label: 'Borders',
    enabled: withSheet,
    run: ({ store }, preset) => {
      store.commit({
        op: 'applyBorderPreset',
        range: rangeText(range(store)),
        preset: String(preset ?? 'all'),
      });
    },
  },
  ...(['gt', 'lt', 'eq', 'top10', 'clear'] as const).map((choice): Command => ({
    id: `cf-${choice}`,
    label: {
      gt: 'Greater Than…',
      lt: 'Less Than…',
      eq: 'Equal To…',
      top10: 'Top 10 Items',
      clear: 'Clear Rules',
    }[choice],
    enabled: withSheet,
    run: ({ store }) => quickRule(store, choice),
  })),
  { id: 'scale-2', label: '2-Color Scale', enabled: withSheet, run: ({ store }) => colorScale(store, '2') },
  { id: 'scale-3', label: '3-Color Scale', enabled: withSheet, run: ({ store }) => colorScale(store, '3') },
  {
    id: 'scale-clear',
    label: 'Clear Color Scale',
    enabled: withSheet,
    run: ({ store }) => store.setColorScale(null),
  },
  {
    id: 'format-cells',
    label: 'Format Cells…',
    shortcut: '⌘1',
    enabled: withSheet,
    run: ({ store }) => store.setStatus('Use the toolbar to format the selection.'),
  },
  // ---- rows, columns and cells ----
  ...(
    [
      ['insert-rows', 'Insert Rows', 'insertRows', 'row'],
      ['insert-cols', 'Insert Columns', 'insertColumns', 'col'],
      ['delete-rows', 'Delete Rows', 'deleteRows', 'row'],
      ['delete-cols', 'Delete Columns', 'deleteColumns', 'col'],
    ] as const
  ).map(([id, label, op, axis]): Command => ({
    id,
    label,
    enabled: withSheet,
    run: ({ store }) => {
      // As many rows (columns) as the primary range spans, at its first.
      const r = range(store);
      const [first, last] = axis === 'row' ? [r.r1, r.r2] : [r.c1, r.c2];
      store.commit({ op, at: first, count: last - first + 1 });
    },
  })),
  ...(
    [
      ['insert-shift-right', 'Shift cells right', 'insertCellsShiftRight'],
      ['insert-shift-down', 'Shift cells down', 'insertCellsShiftDown'],
      ['delete-shift-left', 'Shift cells left', 'deleteCellsShiftLeft'],
      ['delete-shift-up', 'Shift cells up', 'deleteCellsShiftUp'],
    ] as const
  ).map(([id, label, op]): Command => ({
    id,
    label,
    enabled: withSheet,
    run: ({ store }) => {
      store.commit({ op, range: rangeText(range(store)) });
    },
  })),
  { id: 'col-width', label: 'Column Width…', enabled: withSheet, run: ({ store }) => columnWidth(store) },
  { id: 'row-height', label: 'Row Height…', enabled: withSheet, run: ({ store }) => rowHeight(store) },
  {
    id: 'context-col-width',
    label: 'Column Width…',
    enabled: withSheet,
    run: ({ store }) => contextColumnWidth(store),
  },
  {
    id: 'context-row-height',
    label: 'Row Height…',
    enabled: withSheet,
    run: ({ store }) => contextRowHeight(store),
  },
  {
    id: 'autofit-cols',
    label: 'AutoFit Column Width',
    enabled: withSheet,
    run: ({ store }) => {
      const r = range(store);
      store.commit({ op: 'autofitColumns', cols: spanOf(r.c1, r.c2) });
    },
  },
  {
    id: 'autofit-rows',
    label: 'AutoFit Row Height',
    enabled: withSheet,
    run: ({ store }) => {
      const r = range(store);
      store.commit({ op: 'autofitRows', rows: spanOf(r.r1, r.r2) });
    },
  },
  {
    id: 'autofit',
    label: 'AutoFit',
    enabled: withSheet,
    run: ({ store }, kind) => {
      const r = range(store);
      if (kind !== 'row') store.commit({ op: 'autofitColumns', cols: spanOf(r.c1, r.c2) });
      if (kind !== 'col')
        store.commit({
          op: 'autofitRows',
          rows: spanOf(r.r1, Math.min(r.r2, store.current.layout!.viewMaxRow)),
        });
    },
  },
  {
    id: 'hide',
    label: 'Hide',
    enabled: withSheet,
    run: ({ store }, kind) => {
      const r = range(store);
      if (hidesColumns(store, kind))
        store.commit({ op: 'setColumnHidden', cols: spanOf(r.c1, r.c2), hidden: true });
      else store.commit({ op: 'setRowsHidden', rows: spanOf(r.r1, r.r2), hidden: true });
    },
  },
  {
    id: 'unhide',
    label: 'Unhide',
    enabled: withSheet,
    run: ({ store }) => {
      const r = range(store);
      const lay = store.current.layout!;
      const hiddenRows = lay.rows
        .filter(([row, , hidden]) => hidden && row >= r.r1 && row <= r.r2)
        .map(([row]) => row);
      const hiddenCols = lay.cols
        .filter(([min, max, , hidden]) => hidden && max >= r.c1 && min <= r.c2)
        .flatMap(([min, max]) => spanOf(Math.max(min, r.c1), Math.min(max, r.c2)));
      if (hiddenRows.length) store.commit({ op: 'setRowsHidden', rows: hiddenRows, hidden: false });
      if (hiddenCols.length) store.commit({ op: 'setColumnHidden', cols: hiddenCols, hidden: false });
    },
  },
  // ---- data ----
  ...(
    [
      ['sort-az', 'Sort A to Z', true],
      ['sort-za', 'Sort Z to A', false],
    ] as const
  ).map(([id, label, ascending]): Command => ({
    id,
    label,
    enabled: withSheet,
    run: ({ store }) => {
      store.commit({ op: 'sortRange', range: rangeText(range(store)), ascending });
    },
  })),
  {
    id: 'sort',
    label: 'Sort',
    enabled: withSheet,
    run: ({ store }, descending) => {
      const { active } = store.current.selection;
      store.commit({
        op: 'sortFromCell',
        ref: cellKey(active.row, active.col),
        ascending: descending !== true,
      });
    },
  },
  {
    id: 'filter',
    label: 'Filter',
    enabled: withSheet,
    run: ({ store }) => {
      store.commit({ op: 'toggleAutoFilter', range: rangeText(range(store)) });
    },
  },
  {
    id: 'auto-sum',
    label: 'AutoSum',
    enabled: withSheet,
    run: ({ store }) => {
      const { active } = store.current.selection;
      store.commit({ op: 'autoSum', ref: cellKey(active.row, active.col) });
    },
  },
  {
    id: 'quick-chart',
    label: 'Quick Chart',
    enabled: withSheet,
    run: ({ store }) => {
      store.quickChart();
    },
  },
  {
    id: 'import-csv',
    label: 'Import CSV…',
    enabled: withSheet,
    run: ({ store }) => store.openPanel({ kind: 'csv' }),
  },
  {
    id: 'pivot',
    label: 'Pivot Summary…',
    enabled: withSheet,
    run: ({ store }) => store.openPanel({ kind: 'pivot', range: range(store) }),
  },
  {
    id: 'validation',
    label: 'Data Validation…',
    enabled: withSheet,
    run: ({ store }) => {
      const r = range(store);
      const source = store.query<string | null>({ op: 'validationAt', ref: cellKey(r.r1, r.c1) });
      store.openPanel({ kind: 'validation', range: r, source: source ?? DEFAULT_LIST_SOURCE });
    },
  },
  {
    id: 'edit-links',
    label: 'Edit Links…',
    enabled: withSheet,
    run: ({ store }) => store.openPanel({ kind: 'edit-links' }),
  },
  // ---- view ----
  {
    id: 'zoom-in',
    label: 'Zoom In',
    shortcut: 'Ctrl+=',
    enabled: withSheet,
    run: ({ store }) => zoomBy(store, 0.1),
  },
  {
    id: 'zoom-out',
    label: 'Zoom Out',
    shortcut: 'Ctrl+-',
    enabled: withSheet,
    run: ({ store }) => zoomBy(store, -0.1),
  },
  {
    id: 'zoom-reset',
    label: 'Actual Size',
    shortcut: 'Ctrl+0',
    enabled: withSheet,
    run: ({ store }) => zoomBy(store, 0),
  },
  {
    id: 'zoom',
    label: 'Zoom',
    enabled: withSheet,
    run: ({ store }, factor) => {
      if (typeof factor === 'number' && Number.isFinite(factor))
        store.setZoom(Math.min(2, Math.max(0.25, factor)));
    },
  },
  { id: 'banded', label: 'Banded Rows', enabled: always, run: ({ store }) => store.toggleBanded() },
  {
    id: 'freeze',
    label: 'Freeze Panes',
    enabled: withSheet,
    run: ({ store }) => {
      const lay = store.current.layout!;
      if (lay.freezeRow > 0 || lay.freezeCol > 0) return freeze(store, 0, 0);
      const { row, col } = store.current.selection.active;
      freeze(store, Math.max(0, row - 1), Math.max(0, col - 1));
    },
  },
  {
    id: 'freeze-row',
    label: 'Freeze First Row',
    enabled: withSheet,
    run: ({ store }) => freeze(store, 1, 0),
  },
  {
    id: 'freeze-col',
    label: 'Freeze First Column',
    enabled: withSheet,
    run: ({ store }) => freeze(store, 0, 1),
  },
  { id: 'unfreeze', label: 'Unfreeze Panes', enabled: withSheet, run: ({ store }) => freeze(store, 0, 0) },
  {
    id: 'gridlines',
    label: 'Gridlines',
    enabled: withSheet,
    run: ({ store }) => store.commit({ op: 'setShowGridLines', show: !store.current.layout!.showGridLines }),
  },
  {
    id: 'appearance-light',
    label: 'Light Appearance',
    enabled: always,
    run: ({ store }) => store.appearance.setAppearance('light'),
  },
  {
    id: 'appearance-dark',
    label: 'Dark Appearance',
    enabled: always,
    run: ({ store }) => store.appearance.setAppearance('dark'),
  },
  {
    id: 'appearance-system',
    label: 'System Appearance',
    enabled: always,
    run: ({ store }) => store.appearance.setAppearance('system'),
  },
  {
    id: 'palette',
    label: 'Color Theme',
    enabled: always,
    run: ({ store }, id) => {
      if (typeof id === 'string') store.appearance.setPalette(id);
    },
  },
  // ---- sheets (the argument is the sheet's index) ----
  {
    id: 'sheet-rename',
    label: 'Rename',
    enabled: withSheet,
    run: async ({ store }, arg) => {
      const sheet = sheetArg(store, arg);
      const name = store.current.layout!.sheets[sheet]?.name ?? '';
      const text = await store.dialogs.prompt({ title: 'Rename Sheet', label: 'Name', value: name });
      if (text === null || text === name) return;
      // An empty name or one another sheet has (in any case) changes nothing.
      const taken = store.current.layout!.sheets.some(
        (s, i) => i !== sheet && s.name.toLowerCase() === text.trim().toLowerCase(),
      );
      if (text.trim() === '' || taken) return;
      store.commit({ op: 'renameSheet', sheet, name: text });
    },
  },
  {
    id: 'sheet-insert',
    label: 'Insert',
    enabled: withSheet,
    run: ({ store }, arg) => {
      const sheet = sheetArg(store, arg);
      if (store.commit({ op: 'insertSheet', after: sheet })) store.setSheet(sheet + 1);
    },
  },
  {
    id: 'sheet-duplicate',
    label: 'Duplicate',
    enabled: withSheet,
    run: ({ store }, arg) => {
      const sheet = sheetArg(store, arg);
      if (store.commit({ op: 'duplicateSheet', sheet })) store.setSheet(sheet + 1);
    },
  },
  {
    id: 'sheet-delete',
    label: 'Delete',
    enabled: (s) => withSheet(s) && (s.layout?.sheets.length ?? 0) > 1,
    run: ({ store }, arg) => {
      const sheet = sheetArg(store, arg);
      if ((store.current.layout?.sheets.length ?? 0) <= 1) return;
      store.commit({ op: 'deleteSheet', sheet });
    },
  },
  {
    id: 'sheet-color',
    label: 'Tab Color…',
    enabled: withSheet,
    run: async ({ store }, arg) => {
      const sheet = sheetArg(store, arg);
      const current = store.current.layout!.sheets[sheet]?.tabColor ?? '#d9822b';
      const text = await store.dialogs.prompt({ title: 'Tab Color', label: 'Color (hex)', value: current });
      if (text === null) return;
      store.commit({ op: 'setTabColor', sheet, color: text.trim() === '' ? null : text.trim() });
    },
  },
  // ---- later ----
  {
    id: 'comment',
    label: 'New Comment',
    enabled: never,
    run: ({ store }) => store.setStatus('Comments are coming in a later update.'),
  },
  {
    id: 'hyperlink',
    label: 'Hyperlink…',
    shortcut: '⌘K',
    enabled: never,
    run: ({ store }) => store.setStatus('Hyperlinks are coming in a later update.'),
  },
  { id: 'tips', label: 'Show Tips', enabled: always, run: ({ store }) => store.openPanel({ kind: 'tips' }) },
  { id: 'account', label: 'Kivo Works Account…', enabled: accountAvailable, run: openAccountPanel },
  {
    id: 'about',
    label: 'About Ledgerloft',
    enabled: always,
    run: ({ store }) => store.openPanel({ kind: 'about' }),
  },
];

const BY_ID = new Map(COMMANDS.map((c) => [c.id, c]));

export function findCommand(id: string): Command | undefined {
  return BY_ID.get(id);
}

// The native menu's ids and the commands behind them.
export const MENU_COMMANDS: Record<string, string> = {
  'file-new': 'new',
  'file-open': 'open',
  'file-open-recent': 'open-recent',
  'file-save': 'save',
  'file-save-as': 'save-as',
  'file-print': 'print',
  'file-page-setup': 'page-setup',
  'edit-replace': 'replace',
  'edit-find': 'find',
  'edit-goto': 'goto',
  'edit-undo': 'undo',
  'edit-redo': 'redo',
  'format-bold': 'bold',
  'format-italic': 'italic',
  'format-underline': 'underline',
  'view-zoom-in': 'zoom-in',
  'view-zoom-out': 'zoom-out',
  'view-zoom-0': 'zoom-reset',
  'view-freeze': 'freeze',
  'view-freeze-row': 'freeze-row',
  'view-freeze-col': 'freeze-col',
  'view-unfreeze': 'unfreeze',
  'view-banded': 'banded',
  'format-scale-2': 'scale-2',
  'format-scale-3': 'scale-3',
  'format-scale-clear': 'scale-clear',
  'view-appearance-light': 'appearance-light',
  'view-appearance-dark': 'appearance-dark',
  'view-appearance-system': 'appearance-system',
  'data-edit-links': 'edit-links',
  'data-import-csv': 'import-csv',
  'data-pivot': 'pivot',
  'data-validation': 'validation',
  'insert-quick-chart': 'quick-chart',
  'file-new-template': 'templates',
  'help-tips': 'tips',
  'window-new': 'new-window',
  'help-account': 'account',
  'help-about': 'about',
};

// The command (and its argument) behind a native menu id; null for an id
// that is not one of the menu's.
export function menuCommand(id: string): { command: string; arg?: unknown } | null {
  if (id in MENU_COMMANDS) return { command: MENU_COMMANDS[id] };
  if (id.startsWith('view-palette-')) {
    const palette = id.slice('view-palette-'.length);
    return PALETTE_IDS.includes(palette) ? { command: 'palette', arg: palette } : null;
  }
  return null;
}

// Runs a command when it is available; false when it is not (or unknown).
export function runCommand(ctx: CommandContext, id: string, arg?: unknown): boolean {
  const command = BY_ID.get(id);
  if (!command || !command.enabled(commandState(ctx.store.current))) return false;
  void Promise.resolve(command.run(ctx, arg)).catch((e: unknown) =>
    ctx.store.setStatus(
      e instanceof Error && e.message ? e.message : 'That command could not be carried out.',
    ),
  );
  return true;
}
