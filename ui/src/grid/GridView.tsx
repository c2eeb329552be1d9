// The grid: one sheet as a scrolling table of positioned cells. Only the
// rows and columns near the viewport (plus the frozen ones) are in the DOM;
// every change goes back to the shell through the callbacks.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { CSSProperties, KeyboardEvent as ReactKeyboardEvent, ReactNode } from 'react';
import type {
  CellWindowJson,
  DocumentClient,
  ScannedRef,
  SheetLayoutJson,
  StyleJson,
} from '../engine/document';
import { CellEditor } from '../editing/CellEditor';
import { GridCell, HeaderCell, cellFontFamily, cssColor } from './GridCell';
import { pointedRefText, refColor } from '../editing/completion';
import {
  COL_HEADER_HEIGHT,
  ROW_HEADER_WIDTH,
  buildOffsets,
  colWidthToPx,
  drawnIndices,
  editorColors,
  overflowExtent,
  pointsToPx,
  pxToColWidth,
  pxToPoints,
  scaleColor,
  visibleWindow,
} from './layout';
import type { ColorScale } from './layout';
import { JsonInterner } from './intern';
import {
  cellKey,
  extendSelection,
  inSelection,
  normalize,
  primaryRange,
  rangeText,
  rectBetween,
  selectCell,
  toggleRange,
  wholeColumns,
  wholeRows,
} from './selection';
import type { CellPos, RangeRect, Selection } from './selection';

export interface GridViewProps {
  doc: DocumentClient;
  sheetIndex: number;
  layout: SheetLayoutJson;
  version: number;
  selected: Selection;
  editing: boolean;
  editValue: string;
  caret: number;
  zoom: number;
  formulaPointing: boolean;
  remotePointing?: boolean;
  themeMode?: 'light' | 'dark';
  bandedRows?: boolean;
  colorScale?: ColorScale | null;
  autoFocusEditor?: boolean;
  refs: ScannedRef[];
  onSelect(sel: Selection): void;
  onStartEdit(row: number, col: number, text?: string): void;
  onEditChange(text: string, caret: number): void;
  onCommitEdit(move?: { dr: number; dc: number }): void;
  onCancelEdit(): void;
  onAcceptFunction(name: string, start: number, end: number): void;
  onInsertRef(text: string): void;
  onOfferExternalRef?(row: number, col: number): boolean;
  onResizeColumns(cols: number[], widths: number[]): void;
  onResizeRows(rows: number[], heights: number[]): void;
  onAutoFitColumns(cols: number[]): void;
  onAutoFitRows(rows: number[]): void;
  onFill(source: RangeRect, target: RangeRect): void;
  onPickList?(row: number, col: number, text: string): void;
  onGridKey?(e: ReactKeyboardEvent<HTMLDivElement>): void;
}

type Drag =
  | { kind: 'cells'; additive: boolean }
  | { kind: 'point'; start: CellPos; end: CellPos }
  | { kind: 'fill'; source: RangeRect; current: RangeRect }
  | { kind: 'header'; axis: 'col' | 'row'; start: number }
  | { kind: 'resize'; axis: 'col' | 'row'; ids: number[]; startPos: number; startSizes: number[] };

const DEFAULT_STYLE: StyleJson = {
  fontName: 'Calibri',
  fontSize: 11,
  bold: false,
  italic: false,
  underline: false,
  strike: false,
  fontColor: '#000000',
  fill: null,
  hAlign: 'general',
  vAlign: 'bottom',
  wrap: false,
  textRotation: 0,
  border: {},
  numFmtId: 0,
  numFmt: 'General',
};

const KEY_SHIFT = 32768; // more than the largest column number
const posKey = (r: number, c: number) => r * KEY_SHIFT + c;

interface Fetched {
  cells: Map<number, { t: string; v: CellWindowJson['cells'][number]['v']; s: StyleJson; f: boolean }>;
  colStyle: Map<number, StyleJson>;
  rowStyle: Map<number, StyleJson>;
  choices: (string[] | null)[];
}

function isNumberValue(v: unknown): boolean {
  return typeof v === 'number';
}

function isErrorValue(v: unknown): boolean {
  return !!v && typeof v === 'object' && 'error' in (v as object);
}

export function GridView(props: GridViewProps) {
  const { layout, zoom, selected, editing } = props;
  const scrollRef = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ x: 0, y: 0, w: 800, h: 600 });
  const [live, setLive] = useState<{ axis: 'col' | 'row'; sizes: Map<number, number> } | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const dragRef = useRef<Drag | null>(null);
  dragRef.current = drag;

  const maxRow = layout.viewMaxRow;
  const maxCol = layout.viewMaxCol;

  // Column widths and row heights at this zoom, with the live resize sizes.
  const colSizes = useMemo(() => {
    const px = new Map<number, number>();
    for (const [min, max, width, hidden] of layout.cols) {
      for (let c = Math.max(1, min); c <= Math.min(max, maxCol); c++) {
        px.set(c, hidden ? 0 : Math.round(colWidthToPx(width) * zoom));
      }
    }
    return px;
  }, [layout.cols, zoom, maxCol]);
  const rowSizes = useMemo(() => {
    const px = new Map<number, number>();
    for (const [row, height, hidden] of layout.rows) {
      if (row <= maxRow) px.set(row, hidden ? 0 : Math.round(pointsToPx(height) * zoom));
    }
    return px;
  }, [layout.rows, zoom, maxRow]);
  const defaultColPx = Math.round(colWidthToPx(layout.defaultColWidth) * zoom);
  const defaultRowPx = Math.round(pointsToPx(layout.defaultRowHeight) * zoom);

  const colOff = useMemo(
    () =>
      buildOffsets(maxCol, (c) =>
        live?.axis === 'col' && live.sizes.has(c) ? live.sizes.get(c)! : (colSizes.get(c) ?? defaultColPx),
      ),
    [maxCol, colSizes, defaultColPx, live],
  );
  const rowOff = useMemo(
    () =>
      buildOffsets(maxRow, (r) =>
        live?.axis === 'row' && live.sizes.has(r) ? live.sizes.get(r)! : (rowSizes.get(r) ?? defaultRowPx),
      ),
    [maxRow, rowSizes, defaultRowPx, live],
  );
  const colW = (c: number) => colOff[c] - colOff[c - 1];
  const rowH = (r: number) => rowOff[r] - rowOff[r - 1];
  const totalW = colOff[maxCol];
  const totalH = rowOff[maxRow];

  // The scroll port as last read (on every scroll and resize): the effects
  // that follow a commit use it instead of reading the element, which would
  // force a layout before React has finished.
  const port = useRef({ x: 0, y: 0, w: 800, h: 600 });

  // Scrolling redraws only when the drawn window changes, or when frozen
  // panes must follow the scroll offset.
  const geometry = useRef({ colOff, rowOff, frozen: layout.freezeRow > 0 || layout.freezeCol > 0 });
  geometry.current = { colOff, rowOff, frozen: layout.freezeRow > 0 || layout.freezeCol > 0 };
  const measure = useCallback(() => {
    const el = scrollRef.current;
    if (!el) return;
    const read = port.current;
    port.current = {
      x: el.scrollLeft,
      y: el.scrollTop,
      w: el.clientWidth || read.w,
      h: el.clientHeight || read.h,
    };
    const next = port.current;
    setView((v) => {
      if (next.x === v.x && next.y === v.y && next.w === v.w && next.h === v.h) return v;
      const g = geometry.current;
      if (!g.frozen && next.w === v.w && next.h === v.h) {
        const same = (a: ReturnType<typeof visibleWindow>, b: ReturnType<typeof visibleWindow>) =>
          a.from === b.from && a.to === b.to;
        if (
          same(
            visibleWindow(g.colOff, v.x, v.w - ROW_HEADER_WIDTH),
            visibleWindow(g.colOff, next.x, next.w - ROW_HEADER_WIDTH),
          ) &&
          same(
            visibleWindow(g.rowOff, v.y, v.h - COL_HEADER_HEIGHT),
            visibleWindow(g.rowOff, next.y, next.h - COL_HEADER_HEIGHT),
          )
        ) {
          return v;
        }
      }
      return next;
    });
  }, []);

  useLayoutEffect(() => {
    measure();
    const el = scrollRef.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [measure, props.sheetIndex]);

  const colWin = visibleWindow(colOff, view.x, view.w - ROW_HEADER_WIDTH);
  const rowWin = visibleWindow(rowOff, view.y, view.h - COL_HEADER_HEIGHT);
  const cols = drawnIndices(colWin, layout.freezeCol, maxCol);
  const rows = drawnIndices(rowWin, layout.freezeRow, maxRow);

  // Styles and lists keep their identity from one answer to the next.
  const [styleInterner] = useState(() => new JsonInterner<StyleJson>());
  const [choiceInterner] = useState(() => new JsonInterner<string[]>());

  // The cells of the drawn blocks: frozen rows/columns and the window.
  const fetched: Fetched = useMemo(() => {
    const out: Fetched = { cells: new Map(), colStyle: new Map(), rowStyle: new Map(), choices: [] };
    const rowBlocks: [number, number][] = [];
    const colBlocks: [number, number][] = [];
    if (layout.freezeRow > 0) rowBlocks.push([1, Math.min(layout.freezeRow, maxRow)]);
    if (rowWin.to >= Math.max(rowWin.from, layout.freezeRow + 1))
      rowBlocks.push([Math.max(rowWin.from, layout.freezeRow + 1), rowWin.to]);
    if (layout.freezeCol > 0) colBlocks.push([1, Math.min(layout.freezeCol, maxCol)]);
    if (colWin.to >= Math.max(colWin.from, layout.freezeCol + 1))
      colBlocks.push([Math.max(colWin.from, layout.freezeCol + 1), colWin.to]);
    for (const [r1, r2] of rowBlocks) {
      for (const [c1, c2] of colBlocks) {
        let w: CellWindowJson;
        try {
          w = props.doc.cells(props.sheetIndex, rangeText({ r1, c1, r2, c2 }));
        } catch {
          continue;
        }
        const styles = w.styles.map((st) => styleInterner.intern(st));
        for (const c of w.cells)
          out.cells.set(posKey(c.r, c.c), { t: c.t, v: c.v, s: styles[c.s], f: !!c.f });
        for (const [c, s] of w.columnStyles) out.colStyle.set(c, styles[s]);
        for (const [r, s] of w.rowStyles) out.rowStyle.set(r, styles[s]);
        w.choices.forEach((ch, i) => {
          if (ch) out.choices[i] = choiceInterner.intern(ch);
        });
      }
    }
    return out;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [
    props.doc,
    props.sheetIndex,
    props.version,
    layout.freezeRow,
    layout.freezeCol,
    rowWin.from,
    rowWin.to,
    colWin.from,
    colWin.to,
    maxRow,
    maxCol,
  ]);

  // Merges: master → rectangle, covered position → master.
  const merges = useMemo(() => {
    const master = new Map<number, RangeRect>();
    for (const [r1, c1, r2, c2] of layout.merges) master.set(posKey(r1, c1), { r1, c1, r2, c2 });
    return master;
  }, [layout.merges]);
  const mergeAt = useCallback(
    (row: number, col: number): RangeRect | null => {
      for (const [r1, c1, r2, c2] of layout.merges) {
        if (row >= r1 && row <= r2 && col >= c1 && col <= c2) return { r1, c1, r2, c2 };
      }
      return null;
    },
    [layout.merges],
  );

  // The keyboard belongs to the grid when no editor or other field has it.
  useEffect(() => {
    if (editing) return;
    const focused = document.activeElement;
    if (!focused || focused === document.body) scrollRef.current?.focus({ preventScroll: true });
  }, [editing, props.sheetIndex, props.version]);

  // Keep the active cell in view.
  const active = selected.active;
  useEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const { x, y, w, h } = port.current;
    const visW = w - ROW_HEADER_WIDTH;
    const visH = h - COL_HEADER_HEIGHT;
    const col = Math.min(Math.max(active.col, 1), maxCol);
    const row = Math.min(Math.max(active.row, 1), maxRow);
    const left = colOff[col - 1];
    const right = colOff[col];
    const top = rowOff[row - 1];
    const bottom = rowOff[row];
    let scrolled = false;
    if (col > layout.freezeCol) {
      let to = x;
      if (left < x + (colOff[layout.freezeCol] ?? 0)) to = Math.max(0, left - colOff[layout.freezeCol]);
      else if (right > x + visW) to = Math.max(0, right - visW);
      if (to !== x) {
        el.scrollLeft = to;
        scrolled = true;
      }
    }
    if (row > layout.freezeRow) {
      let to = y;
      if (top < y + (rowOff[layout.freezeRow] ?? 0)) to = Math.max(0, top - rowOff[layout.freezeRow]);
      else if (bottom > y + visH) to = Math.max(0, bottom - visH);
      if (to !== y) {
        el.scrollTop = to;
        scrolled = true;
      }
    }
    if (scrolled) measure();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active.row, active.col]);

  // ---- mouse ----

  const cellFromPoint = useCallback((x: number, y: number): CellPos | null => {
    const hit = document.elementFromPoint(x, y)?.closest('[data-row][data-col]') as HTMLElement | null;
    if (!hit) return null;
    return { row: Number(hit.dataset.row), col: Number(hit.dataset.col) };
  }, []);

  const selRef = useRef(selected);
  selRef.current = selected;
  const propsRef = useRef(props);
  propsRef.current = props;

  useEffect(() => {
    if (!drag) return;
    const move = (e: MouseEvent) => {
      const d = dragRef.current;
      if (!d) return;
      const p = propsRef.current;
      if (d.kind === 'resize') {
        const delta = ((d.axis === 'col' ? e.clientX : e.clientY) - d.startPos) / p.zoom;
        const min = d.axis === 'col' ? 4 : 8;
        const sizes = new Map<number, number>();
        d.ids.forEach((id, i) => sizes.set(id, Math.round(Math.max(min, d.startSizes[i] + delta) * p.zoom)));
        setLive({ axis: d.axis, sizes });
        return;
      }
      if (d.kind === 'header') {
        const hit = document
          .elementFromPoint(e.clientX, e.clientY)
          ?.closest(d.axis === 'col' ? '[data-head-col]' : '[data-head-row]') as HTMLElement | null;
        if (!hit) return;
        const at = Number(d.axis === 'col' ? hit.dataset.headCol : hit.dataset.headRow);
        const sel = selRef.current;
        const rect =
          d.axis === 'col'
            ? wholeColumns(d.start, at, p.layout.viewMaxRow)
            : wholeRows(d.start, at, p.layout.viewMaxCol);
        const activeCell = d.axis === 'col' ? { row: 1, col: at } : { row: at, col: 1 };
        p.onSelect({ ranges: [...sel.ranges.slice(0, -1), rect], anchor: sel.anchor, active: activeCell });
        return;
      }
      const cell = cellFromPoint(e.clientX, e.clientY);
      if (!cell) return;
      if (d.kind === 'point') {
        if (cell.row !== d.end.row || cell.col !== d.end.col) setDrag({ ...d, end: cell });
      } else if (d.kind === 'fill') {
        const s = d.source;
        const target = normalize({
          r1: Math.min(s.r1, cell.row),
          c1: Math.min(s.c1, cell.col),
          r2: Math.max(s.r2, cell.row),
          c2: Math.max(s.c2, cell.col),
        });
        setDrag({ ...d, current: target });
      } else if (d.kind === 'cells') {
        const sel = selRef.current;
        if (sel.active.row === cell.row && sel.active.col === cell.col) return;
        if (d.additive) p.onSelect(extendSelection(sel, cell));
        else p.onSelect({ ranges: [rectBetween(sel.anchor, cell)], anchor: sel.anchor, active: cell });
      }
    };
    const up = (e: MouseEvent) => {
      const d = dragRef.current;
      const p = propsRef.current;
      setDrag(null);
      if (!d) return;
      if (d.kind === 'point') {
        p.onInsertRef(pointedRefText(d.start, d.end, cellKey));
      } else if (d.kind === 'fill') {
        const t = d.current;
        const s = d.source;
        if (t.r1 !== s.r1 || t.c1 !== s.c1 || t.r2 !== s.r2 || t.c2 !== s.c2) p.onFill(s, t);
      } else if (d.kind === 'resize') {
        const delta = ((d.axis === 'col' ? e.clientX : e.clientY) - d.startPos) / p.zoom;
        const min = d.axis === 'col' ? 1 : 8;
        const sizes = d.startSizes.map((s) => Math.max(min, s + delta));
        setLive(null);
        if (d.axis === 'col') p.onResizeColumns(d.ids, sizes.map(pxToColWidth));
        else p.onResizeRows(d.ids, sizes.map(pxToPoints));
      }
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    return () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
  }, [drag !== null, cellFromPoint]); // eslint-disable-line react-hooks/exhaustive-deps

  const onCellMouseDown = (e: React.MouseEvent, row: number, col: number) => {
    if (e.button !== 0) return;
    if ((e.target as HTMLElement).closest('.cell-input, .fn-complete, .cell-valid-list')) return;
    e.preventDefault();
    const p = props;
    if (p.remotePointing && !p.formulaPointing && p.onOfferExternalRef) {
      if (p.onOfferExternalRef(row, col)) p.onSelect(selectCell(row, col));
      return;
    }
    if (p.formulaPointing) {
      setDrag({ kind: 'point', start: { row, col }, end: { row, col } });
      return;
    }
    if (e.detail >= 2) {
      p.onStartEdit(row, col);
      return;
    }
    if (p.editing) p.onCommitEdit();
    scrollRef.current?.focus({ preventScroll: true });
    if (e.ctrlKey || e.metaKey) {
      const m = mergeAt(row, col);
      const rect = m ?? { r1: row, c1: col, r2: row, c2: col };
      p.onSelect(toggleRange(selected, rect, { row, col }));
      setDrag({ kind: 'cells', additive: true });
    } else if (e.shiftKey) {
      p.onSelect(extendSelection(selected, { row, col }));
      setDrag({ kind: 'cells', additive: true });
    } else {
      const m = mergeAt(row, col);
      const sel = selectCell(row, col);
      if (m) sel.ranges = [m];
      p.onSelect(sel);
      setDrag({ kind: 'cells', additive: false });
    }
  };

  const onHeaderMouseDown = (e: React.MouseEvent, axis: 'col' | 'row', at: number) => {
    if (e.button !== 0) return;
    if ((e.target as HTMLElement).classList.contains('resize-handle')) return;
    e.preventDefault();
    if (props.formulaPointing) return;
    if (props.editing) props.onCommitEdit();
    scrollRef.current?.focus({ preventScroll: true });
    const whole = axis === 'col' ? wholeColumns(at, at, maxRow) : wholeRows(at, at, maxCol);
    const cell = axis === 'col' ? { row: 1, col: at } : { row: at, col: 1 };
    if (e.shiftKey) {
      props.onSelect(
        extendSelection(selected, axis === 'col' ? { row: maxRow, col: at } : { row: at, col: maxCol }),
      );
      return;
    }
    if (e.ctrlKey || e.metaKey) props.onSelect(toggleRange(selected, whole, cell));
    else props.onSelect({ ranges: [whole], anchor: cell, active: cell });
    setDrag({ kind: 'header', axis, start: at });
  };

  const resizeTargets = (axis: 'col' | 'row', at: number): number[] => {
    const ids = new Set<number>();
    for (const range of selected.ranges) {
      const r = normalize(range);
      const whole = axis === 'col' ? r.r1 === 1 && r.r2 >= maxRow : r.c1 === 1 && r.c2 >= maxCol;
      const covers = axis === 'col' ? at >= r.c1 && at <= r.c2 : at >= r.r1 && at <= r.r2;
      if (!whole || !covers) continue;
      for (let i = axis === 'col' ? r.c1 : r.r1; i <= (axis === 'col' ? r.c2 : r.r2); i++) ids.add(i);
    }
    return ids.size ? [...ids].sort((a, b) => a - b) : [at];
  };

  const onResizeDown = (e: React.MouseEvent, axis: 'col' | 'row', at: number) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    if (e.detail >= 2) {
      const ids = resizeTargets(axis, at);
      if (axis === 'col') props.onAutoFitColumns(ids);
      else props.onAutoFitRows(ids);
      return;
    }
    const ids = resizeTargets(axis, at);
    const startSizes = ids.map((id) => (axis === 'col' ? colW(id) : rowH(id)) / zoom);
    setDrag({ kind: 'resize', axis, ids, startPos: axis === 'col' ? e.clientX : e.clientY, startSizes });
  };

  // The memoised cells and headers get handlers that never change; each call
  // reaches the handler of the latest render.
  const handlers = useRef({ onCellMouseDown, onHeaderMouseDown, onResizeDown });
  handlers.current = { onCellMouseDown, onHeaderMouseDown, onResizeDown };
  const cellMouseDown = useCallback(
    (e: React.MouseEvent, row: number, col: number) => handlers.current.onCellMouseDown(e, row, col),
    [],
  );
  const headerMouseDown = useCallback(
    (e: React.MouseEvent, axis: 'col' | 'row', at: number) => handlers.current.onHeaderMouseDown(e, axis, at),
    [],
  );
  const resizeDown = useCallback(
    (e: React.MouseEvent, axis: 'col' | 'row', at: number) => handlers.current.onResizeDown(e, axis, at),
    [],
  );
  // Enter or Tab in the cell editor: the grid takes the keyboard before the
  // editor goes, so removing the editor neither blurs a focused field nor
  // needs a forced layout to give the grid its focus back.
  const commitFromEditor = useCallback((move?: { dr: number; dc: number }) => {
    propsRef.current.onCommitEdit(move);
    const el = scrollRef.current;
    if (move && el && el !== document.activeElement && el.contains(document.activeElement))
      el.focus({ preventScroll: true });
  }, []);
  const pickList = useCallback(
    (row: number, col: number, text: string) => propsRef.current.onPickList?.(row, col, text),
    [],
  );

  // ---- drawing ----

  const dark = props.themeMode === 'dark';
  const colFrozen = (c: number) => c <= layout.freezeCol;
  const rowFrozen = (r: number) => r <= layout.freezeRow;
  const xOf = (c: number) => colOff[c - 1] + (colFrozen(c) ? view.x : 0);
  const yOf = (r: number) => rowOff[r - 1] + (rowFrozen(r) ? view.y : 0);

  const hasContentAt = (row: number, col: number) => {
    const c = fetched.cells.get(posKey(row, col));
    if (c && (c.f || (c.v !== null && c.v !== ''))) return true;
    const m = mergeAt(row, col);
    return !!m && (m.r1 !== row || m.c1 !== col);
  };

  // Colour scale bounds, once per drawing.
  const scale = props.colorScale ?? null;
  const scaleBounds = useMemo(() => {
    if (!scale) return null;
    let min = Infinity;
    let max = -Infinity;
    for (const [k, c] of fetched.cells) {
      const r = Math.floor(k / KEY_SHIFT);
      const col = k % KEY_SHIFT;
      if (r < scale.r1 || r > scale.r2 || col < scale.c1 || col > scale.c2) continue;
      if (typeof c.v === 'number' && Number.isFinite(c.v)) {
        min = Math.min(min, c.v);
        max = Math.max(max, c.v);
      }
    }
    return min <= max ? { min, max } : null;
  }, [scale, fetched]);

  const activeKey = posKey(active.row, active.col);
  const themeLight = layout.theme.lt1.toUpperCase();
  const cellsOut: ReactNode[] = [];
  const drawnMerges = new Set<number>();
  const validations = layout.validations;

  const drawCell = (row: number, col: number, span: RangeRect | null) => {
    const key = posKey(row, col);
    const w = span ? colOff[span.c2] - colOff[span.c1 - 1] : colW(col);
    const h = span ? rowOff[span.r2] - rowOff[span.r1 - 1] : rowH(row);
    if (w <= 0 || h <= 0) return;
    const data = fetched.cells.get(key);
    const style = data?.s ?? fetched.colStyle.get(col) ?? fetched.rowStyle.get(row) ?? null;
    const st = style ?? DEFAULT_STYLE;
    const text = data?.t ?? '';
    const frozen = colFrozen(col) || rowFrozen(row);
    const isActive = key === activeKey;
    const selectedHere = !isActive && inSelection(selected, row, col);
    let bg: string | undefined;
    if (
      scale &&
      scaleBounds &&
      typeof data?.v === 'number' &&
      row >= scale.r1 &&
      row <= scale.r2 &&
      col >= scale.c1 &&
      col <= scale.c2
    ) {
      bg = scaleColor(scale, data.v, scaleBounds.min, scaleBounds.max);
    } else if (st.fill && st.fill.toUpperCase() !== themeLight) {
      bg = cssColor(st.fill);
    } else if (props.bandedRows && row % 2 === 0) {
      bg = 'var(--grid-band)';
    } else if (frozen) {
      bg = 'var(--grid-bg)';
    }
    const numeric = isNumberValue(data?.v) || isErrorValue(data?.v);
    const hAlign = st.hAlign === 'general' ? (numeric ? 'right' : 'left') : st.hAlign;
    const rotation = st.textRotation ?? 0;
    let overflow = 0;
    let overflowLeft = false;
    if (text && !st.wrap && !rotation && !(isActive && editing)) {
      overflowLeft = hAlign === 'right';
      overflow = overflowExtent({
        chars: text.length,
        fontPt: st.fontSize,
        zoom,
        width: w,
        col: overflowLeft ? (span?.c1 ?? col) : (span?.c2 ?? col),
        direction: overflowLeft ? 'left' : 'right',
        maxCol,
        widthOf: colW,
        hasContent: (c) => hasContentAt(row, c),
      });
    }
    let choices: string[] | null = null;
    let allowBlank = false;
    if (props.onPickList && validations.length) {
      const vi = validations.findIndex((v) => row >= v.r1 && row <= v.r2 && col >= v.c1 && col <= v.c2);
      if (vi >= 0) {
        choices = fetched.choices[vi] ?? null;
        allowBlank = validations[vi].allowBlank;
      }
    }
    let editor: ReactNode = null;
    if (isActive && editing) {
      const colors = editorColors(
        bg && !bg.startsWith('var') ? bg : st.fill,
        style ? st.fontColor : null,
        dark,
        layout.theme.dk1,
      );
      editor = (
        <CellEditor
          doc={props.doc}
          text={props.editValue}
          caret={props.caret}
          fontFamily={cellFontFamily(st)}
          fontPt={Math.max(st.fontSize * zoom, 11)}
          colors={colors}
          autoFocus={props.autoFocusEditor !== false}
          dark={dark}
          onChange={props.onEditChange}
          onCommit={commitFromEditor}
          onCancel={props.onCancelEdit}
          onAccept={props.onAcceptFunction}
        />
      );
    }
    cellsOut.push(
      <GridCell
        key={key}
        row={row}
        col={col}
        left={xOf(col)}
        top={yOf(row)}
        width={w}
        height={h}
        text={text}
        st={st}
        hAlign={hAlign}
        bg={bg}
        isActive={isActive}
        selectedHere={selectedHere}
        frozen={frozen}
        overflow={overflow}
        overflowLeft={overflowLeft}
        zoom={zoom}
        dark={dark}
        themeDark1={layout.theme.dk1}
        editor={editor}
        choices={choices}
        allowBlank={allowBlank}
        onCellMouseDown={cellMouseDown}
        onPickList={props.onPickList ? pickList : undefined}
      />,
    );
  };

  for (const row of rows) {
    for (const col of cols) {
      const key = posKey(row, col);
      const master = merges.get(key);
      if (master) {
        drawnMerges.add(key);
        drawCell(row, col, master);
        continue;
      }
      const m = mergeAt(row, col);
      if (m) {
        // Covered: drawn by its master, even when the master is scrolled away.
        const mk = posKey(m.r1, m.c1);
        if (!drawnMerges.has(mk)) {
          drawnMerges.add(mk);
          drawCell(m.r1, m.c1, m);
        }
        continue;
      }
      drawCell(row, col, null);
    }
  }

  // Overlays: reference outlines, selection boxes, fill preview and handle.
  const rectBox = (r: RangeRect): CSSProperties | null => {
    const n = normalize(r);
    const r2 = Math.min(n.r2, maxRow);
    const c2 = Math.min(n.c2, maxCol);
    if (n.r1 > maxRow || n.c1 > maxCol) return null;
    const left = colOff[n.c1 - 1];
    const top = rowOff[n.r1 - 1];
    const width = colOff[c2] - left;
    const height = rowOff[r2] - top;
    if (width <= 0 || height <= 0) return null;
    return { left, top, width, height };
  };

  const overlays: ReactNode[] = [];
  props.refs.forEach((ref, i) => {
    if (ref.external) return;
    if (ref.sheet && ref.sheet.toLowerCase() !== layout.sheet.toLowerCase()) return;
    if (ref.r1 > maxRow || ref.c1 > maxCol) return;
    const box = rectBox(ref);
    if (!box) return;
    const color = refColor(i, false, dark);
    overlays.push(
      <div
        key={`ref-${i}`}
        className="formula-ref-range"
        data-testid={`formula-ref-range-${i}`}
        style={{ ...box, border: `2px solid ${color.border}`, background: color.tint }}
      />,
    );
  });
  selected.ranges.forEach((range, i) => {
    const box = rectBox(range);
    if (!box) return;
    const primary = i === selected.ranges.length - 1;
    overlays.push(
      <div
        key={`sel-${i}`}
        className={primary ? 'selection-box primary' : 'selection-box'}
        data-testid={primary ? 'selection-box' : `selection-box-${i}`}
        style={box}
      />,
    );
  });
  if (drag?.kind === 'fill') {
    const box = rectBox(drag.current);
    if (box) overlays.push(<div key="fill-preview" className="fill-preview" style={box} />);
  }
  if (drag?.kind === 'point') {
    const box = rectBox(rectBetween(drag.start, drag.end));
    if (box) overlays.push(<div key="point-preview" className="point-preview" style={box} />);
  }
  if (!editing) {
    const p = primaryRange(selected);
    const box = rectBox(p);
    if (box) {
      overlays.push(
        <div
          key="fill-handle"
          className="fill-handle"
          data-testid="fill-handle"
          style={{
            left: (box.left as number) + (box.width as number) - 4,
            top: (box.top as number) + (box.height as number) - 4,
          }}
          onMouseDown={(e) => {
            if (e.button !== 0) return;
            e.preventDefault();
            e.stopPropagation();
            setDrag({ kind: 'fill', source: p, current: p });
          }}
        />,
      );
    }
  }
  if (layout.freezeCol > 0) {
    overlays.push(
      <div
        key="fv"
        className="freeze-line-v"
        style={{ left: colOff[layout.freezeCol] + view.x - 1, top: 0, height: totalH }}
      />,
    );
  }
  if (layout.freezeRow > 0) {
    overlays.push(
      <div
        key="fh"
        className="freeze-line-h"
        style={{ top: rowOff[layout.freezeRow] + view.y - 1, left: 0, width: totalW }}
      />,
    );
  }

  // Headers.
  const activeCols = new Set<number>();
  const activeRows = new Set<number>();
  for (const range of selected.ranges) {
    const r = normalize(range);
    for (const c of cols) if (c >= r.c1 && c <= r.c2) activeCols.add(c);
    for (const rr of rows) if (rr >= r.r1 && rr <= r.r2) activeRows.add(rr);
  }
  const colHeads = cols
    .filter((c) => colW(c) > 0)
    .map((c) => (
      <HeaderCell
        key={c}
        axis="col"
        at={c}
        pos={xOf(c)}
        size={colW(c)}
        active={activeCols.has(c)}
        frozen={colFrozen(c)}
        onHeaderMouseDown={headerMouseDown}
        onResizeDown={resizeDown}
      />
    ));
  const rowHeads = rows
    .filter((r) => rowH(r) > 0)
    .map((r) => (
      <HeaderCell
        key={r}
        axis="row"
        at={r}
        pos={yOf(r)}
        size={rowH(r)}
        active={activeRows.has(r)}
        frozen={rowFrozen(r)}
        onHeaderMouseDown={headerMouseDown}
        onResizeDown={resizeDown}
      />
    ));

  return (
    <div
      className="grid-scroll"
      data-testid="grid-scroll"
      ref={scrollRef}
      tabIndex={0}
      onScroll={measure}
      onKeyDown={props.onGridKey}
      onContextMenu={(e) => e.preventDefault()}
    >
      <div
        className="grid-canvas"
        style={{
          width: ROW_HEADER_WIDTH + totalW,
          height: COL_HEADER_HEIGHT + totalH,
          gridTemplateColumns: `${ROW_HEADER_WIDTH}px ${totalW}px`,
          gridTemplateRows: `${COL_HEADER_HEIGHT}px ${totalH}px`,
        }}
      >
        <div
          className="corner"
          data-testid="select-all"
          onMouseDown={(e) => {
            e.preventDefault();
            props.onSelect({
              ranges: [{ r1: 1, c1: 1, r2: maxRow, c2: maxCol }],
              anchor: { row: 1, col: 1 },
              active: { row: 1, col: 1 },
            });
          }}
        />
        <div className="col-heads" style={{ width: totalW }}>
          {colHeads}
        </div>
        <div className="row-heads" style={{ height: totalH }}>
          {rowHeads}
        </div>
        <div
          className={layout.showGridLines ? 'grid-body grid-inner with-lines' : 'grid-body grid-inner'}
          style={{ width: totalW, height: totalH }}
        >
          {cellsOut}
          {overlays}
        </div>
      </div>
    </div>
  );
}
