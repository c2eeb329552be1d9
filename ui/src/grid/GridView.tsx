// The grid: one sheet as a scrolling table of positioned cells. Only the
// rows and columns near the viewport (plus the frozen ones) are in the DOM;
// every change goes back to the shell through the callbacks.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { KeyboardEvent as ReactKeyboardEvent } from 'react';
import type {
  CellWindowJson,
  DocumentClient,
  ScannedRef,
  SheetLayoutJson,
  StyleJson,
} from '../engine/document';
import { HeaderCell } from './GridCell';
import { GridRow, NO_FOREIGN, posKey } from './GridRow';
import type { CellData, EditorInputs, ForeignMerge, RowContext, RowData } from './GridRow';
import {
  COL_HEADER_HEIGHT,
  ROW_HEADER_WIDTH,
  autoScrollStep,
  buildOffsets,
  colWidthToPx,
  drawnIndices,
  pointsToPx,
  visibleWindow,
} from './layout';
import type { ColorScale } from './layout';
import type { ScaleBounds } from './scaleBounds';
import { dragEnd, dragMove } from './drag';
import { GridOverlays } from './GridOverlays';
import { ChartLayer } from '../charts/ChartLayer';
import type { SheetChartJson, ThemeAccents } from '../charts/chartConfig';
import type { Rect } from '../charts/geometry';
import type { Drag } from './drag';
import { JsonInterner } from './intern';
import { RowCache, SlotAssigner } from './window';
import { sameRowData, sameWindowShared } from './rowData';
import {
  contains,
  extendSelection,
  normalize,
  rangeText,
  selectCell,
  selectionForRow,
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
  colorScaleBounds?: ScaleBounds | null;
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
  // A plain left click on a cell; true when the shell has taken it.
  onCellClick?(row: number, col: number): boolean;
  // A right-click on a cell or a header, at its window position.
  onContextMenu?(kind: 'cell' | 'col' | 'row', x: number, y: number): void;
  // The selected chart's identity; a press on a cell deselects it.
  selectedChartId?: string | null;
  onSelectChart?(identity: string | null): void;
  // A chart moved or resized: its new box in unzoomed sheet pixels.
  onChartMoveResize?(identity: string, rect: Rect): void;
}

const NO_CHARTS: { charts: SheetChartJson[]; accents: ThemeAccents } = {
  charts: [],
  accents: { accent1: '#5CB1AB', accent2: '#8FAD4B', accent3: '#FFD84A', accent4: '#F7825C' },
};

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
  const rows = drawnIndices(rowWin, layout.freezeRow, maxRow);
  // Drawn columns and their element slots change only with the column window.
  const [colAssigner] = useState(() => new SlotAssigner());
  const [rowAssigner] = useState(() => new SlotAssigner());
  const { cols, colSlots } = useMemo(() => {
    const list = drawnIndices(colWin, layout.freezeCol, maxCol);
    const slots = new Map(colAssigner.assign(list.filter((c) => c > layout.freezeCol)));
    // Frozen columns keep keys of their own, apart from the slots.
    for (const c of list) if (c <= layout.freezeCol) slots.set(c, -c);
    return { cols: list, colSlots: slots };
  }, [colAssigner, colWin.from, colWin.to, layout.freezeCol, maxCol]);
  const rowSlots = rowAssigner.assign(rows.filter((r) => r > layout.freezeRow));
  const rowKey = (r: number) => (r <= layout.freezeRow ? `f${r}` : `s${rowSlots.get(r)}`);
  // Rows go to the page in the order of their slots, not of their numbers:
  // a scroll then moves the rows that left the window to their new place
  // and changes their cells, instead of also moving their elements in the
  // document, which would rebuild their boxes. Cells never overlap across
  // rows, so the order of the row elements does not show.
  const slotOrder = (r: number) => (r <= layout.freezeRow ? r - maxRow - 1 : rowSlots.get(r)!);
  const rowsBySlot = [...rows].sort((a, b) => slotOrder(a) - slotOrder(b));

  // Styles and lists keep their identity from one answer to the next.
  const [styleInterner] = useState(() => new JsonInterner<StyleJson>());
  const [choiceInterner] = useState(() => new JsonInterner<string[]>());

  // The cells of the drawn rows, kept per row: a scroll asks the engine only
  // for the rows that come into view. Anything that changes what a row shows
  // (another document version, sheet or set of columns) starts a new
  // generation, which also holds what the answers share: column styles and
  // the choices of list validations.
  const generation = useMemo(
    () => ({ colStyle: new Map<number, StyleJson>(), choices: [] as (string[] | null)[] }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [props.doc, props.sheetIndex, props.version, layout.freezeCol, colWin.from, colWin.to, maxCol, maxRow],
  );
  const [rowCache] = useState(() => new RowCache<RowData>());
  const colBlocks: [number, number][] = [];
  if (layout.freezeCol > 0) colBlocks.push([1, Math.min(layout.freezeCol, maxCol)]);
  if (colWin.to >= Math.max(colWin.from, layout.freezeCol + 1))
    colBlocks.push([Math.max(colWin.from, layout.freezeCol + 1), colWin.to]);
  const rowData = rowCache.update(
    generation,
    rows,
    (r1, r2) => {
      const got = new Map<number, RowData>();
      const rowOf = (r: number) => {
        let d = got.get(r);
        if (!d) got.set(r, (d = { cells: new Map(), rowStyle: null }));
        return d;
      };
      for (const [c1, c2] of colBlocks) {
        let w: CellWindowJson;
        try {
          w = props.doc.cells(props.sheetIndex, rangeText({ r1, c1, r2, c2 }));
        } catch {
          continue;
        }
        const styles = w.styles.map((st) => styleInterner.intern(st));
        for (const c of w.cells) {
          if (c.r < r1 || c.r > r2) continue;
          const cell: CellData = { t: c.t, v: c.v, s: styles[c.s], f: !!c.f };
          if (c.x) cell.x = c.x;
          rowOf(c.r).cells.set(c.c, cell);
        }
        for (const [c, st] of w.columnStyles) generation.colStyle.set(c, styles[st]);
        for (const [r, st] of w.rowStyles) if (r >= r1 && r <= r2) rowOf(r).rowStyle = styles[st];
        w.choices.forEach((ch, i) => {
          if (ch) generation.choices[i] = choiceInterner.intern(ch);
        });
      }
      return got;
    },
    () => ({ cells: new Map(), rowStyle: null }),
    sameRowData,
  );
  // A new generation whose column styles and lists equal the last one's
  // shares them, so the rows' context stays the same and rows whose cells
  // did not change are not drawn again after an edit.
  const shared = useRef(generation);
  if (shared.current !== generation) {
    if (sameWindowShared(shared.current, generation)) {
      generation.colStyle = shared.current.colStyle;
      generation.choices = shared.current.choices;
    } else {
      shared.current = generation;
    }
  }
  const windowShared = shared.current;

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
      let head: number | null = null;
      if (d.kind === 'header') {
        const hit = document
          .elementFromPoint(e.clientX, e.clientY)
          ?.closest(d.axis === 'col' ? '[data-head-col]' : '[data-head-row]') as HTMLElement | null;
        if (hit) head = Number(d.axis === 'col' ? hit.dataset.headCol : hit.dataset.headRow);
      }
      const cell = d.kind === 'header' || d.kind === 'resize' ? null : cellFromPoint(e.clientX, e.clientY);
      const effect = dragMove(
        d,
        { x: e.clientX, y: e.clientY, cell, head },
        { selection: selRef.current, zoom: p.zoom, maxRow: p.layout.viewMaxRow, maxCol: p.layout.viewMaxCol },
      );
      if (effect.kind === 'live') setLive({ axis: effect.axis, sizes: effect.sizes });
      else if (effect.kind === 'drag') setDrag(effect.drag);
      else if (effect.kind === 'select') p.onSelect(effect.selection);
    };
    const up = (e: MouseEvent) => {
      const d = dragRef.current;
      const p = propsRef.current;
      setDrag(null);
      setLive(null);
      if (!d) return;
      const end = dragEnd(d, { x: e.clientX, y: e.clientY }, p.zoom);
      if (end.kind === 'insert-ref') p.onInsertRef(end.text);
      else if (end.kind === 'fill') p.onFill(end.source, end.target);
      else if (end.kind === 'resize') {
        if (end.axis === 'col') p.onResizeColumns(end.ids, end.sizes);
        else p.onResizeRows(end.ids, end.sizes);
      }
    };
    // Auto-scroll: while the pointer is past an edge of the cells, the grid
    // scrolls towards it and the drag follows the cell at that edge.
    let pointer: { x: number; y: number } | null = null;
    const track = (e: MouseEvent) => {
      pointer = { x: e.clientX, y: e.clientY };
    };
    const timer = setInterval(() => {
      const d = dragRef.current;
      const el = scrollRef.current;
      if (!d || !pointer || !el || d.kind === 'resize') return;
      const box = el.getBoundingClientRect();
      const left = box.left + ROW_HEADER_WIDTH;
      const top = box.top + COL_HEADER_HEIGHT;
      const dx = autoScrollStep(pointer.x, left, box.left + el.clientWidth);
      const dy = autoScrollStep(pointer.y, top, box.top + el.clientHeight);
      if (d.kind === 'header') {
        if (d.axis === 'col' && dx === 0) return;
        if (d.axis === 'row' && dy === 0) return;
      }
      if (dx === 0 && dy === 0) return;
      el.scrollLeft += dx;
      el.scrollTop += dy;
      measure();
      const x = Math.min(Math.max(pointer.x, left + 2), box.left + el.clientWidth - 2);
      const y = Math.min(Math.max(pointer.y, top + 2), box.top + el.clientHeight - 2);
      move(new MouseEvent('mousemove', { clientX: x, clientY: y }));
    }, 50);
    window.addEventListener('mousemove', track);
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    return () => {
      clearInterval(timer);
      window.removeEventListener('mousemove', track);
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
  }, [drag !== null, cellFromPoint, measure]); // eslint-disable-line react-hooks/exhaustive-deps

  const onCellMouseDown = (e: React.MouseEvent, row: number, col: number) => {
    if (e.button !== 0) return;
    if (props.selectedChartId) props.onSelectChart?.(null);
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
    // A plain click the shell takes for itself (the format painter).
    if (!e.ctrlKey && !e.metaKey && !e.shiftKey && p.onCellClick?.(row, col)) {
      scrollRef.current?.focus({ preventScroll: true });
      return;
    }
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

  // The colour scale's bounds come with it, taken over its whole range; the
  // row context changes only when they do.
  const scale = props.colorScale ?? null;
  const scaleMin = props.colorScaleBounds?.min;
  const scaleMax = props.colorScaleBounds?.max;
  const scaleBounds = useMemo(
    () =>
      scale && scaleMin !== undefined && scaleMax !== undefined ? { min: scaleMin, max: scaleMax } : null,
    [scale, scaleMin, scaleMax],
  );

  const shiftX = layout.freezeCol > 0 ? view.x : 0;
  const themeLight = layout.theme.lt1.toUpperCase();
  const hasPickList = !!props.onPickList;
  const ctx: RowContext = useMemo(
    () => ({
      colOff,
      rowOff,
      cols,
      colSlots,
      maxCol,
      freezeRow: layout.freezeRow,
      freezeCol: layout.freezeCol,
      shiftX,
      zoom,
      dark,
      themeLight,
      themeDark1: layout.theme.dk1,
      merges,
      mergeAt,
      validations: layout.validations,
      choices: windowShared.choices,
      colStyle: windowShared.colStyle,
      scale,
      scaleBounds,
      bandedRows: !!props.bandedRows,
      onCellMouseDown: cellMouseDown,
      onPickList: hasPickList ? pickList : undefined,
    }),
    [
      colOff,
      rowOff,
      cols,
      colSlots,
      maxCol,
      layout.freezeRow,
      layout.freezeCol,
      shiftX,
      zoom,
      dark,
      themeLight,
      layout.theme.dk1,
      merges,
      mergeAt,
      layout.validations,
      windowShared,
      scale,
      scaleBounds,
      props.bandedRows,
      cellMouseDown,
      hasPickList,
      pickList,
    ],
  );

  // Merges whose first cell is not drawn are drawn by the first drawn row and
  // column inside them.
  const foreign = new Map<number, ForeignMerge[]>();
  if (layout.merges.length) {
    const firstIn = (list: number[], lo: number, hi: number) => list.find((i) => i >= lo && i <= hi);
    const drawnRows = new Set(rows);
    const drawnCols = new Set(cols);
    for (const [r1, c1, r2, c2] of layout.merges) {
      if (drawnRows.has(r1) && drawnCols.has(c1)) continue;
      const atRow = firstIn(rows, r1, r2);
      const atCol = firstIn(cols, c1, c2);
      if (atRow === undefined || atCol === undefined) continue;
      const own = rowData.get(r1);
      const list = foreign.get(atRow) ?? [];
      list.push({
        rect: { r1, c1, r2, c2 },
        data: own?.cells.get(c1),
        rowStyle: own?.rowStyle ?? null,
        atCol,
      });
      foreign.set(atRow, list);
    }
  }

  // The open editor goes to the row that draws the active cell.
  const edit: EditorInputs | null = editing
    ? {
        doc: props.doc,
        text: props.editValue,
        caret: props.caret,
        autoFocus: props.autoFocusEditor !== false,
        onChange: props.onEditChange,
        onCommit: commitFromEditor,
        onCancel: props.onCancelEdit,
        onAccept: props.onAcceptFunction,
      }
    : null;
  let editRow = active.row;
  for (const [r, list] of foreign)
    if (list.some((f) => f.rect.r1 === active.row && f.rect.c1 === active.col)) editRow = r;

  const cellsOut = rowsBySlot.map((row) => (
    <GridRow
      key={rowKey(row)}
      row={row}
      top={yOf(row)}
      ctx={ctx}
      data={rowData.get(row)!}
      selected={foreign.has(row) ? selected : selectionForRow(selected, row)}
      edit={row === editRow ? edit : null}
      foreign={foreign.get(row) ?? NO_FOREIGN}
    />
  ));

  const overlays = (
    <GridOverlays
      colOff={colOff}
      rowOff={rowOff}
      maxRow={maxRow}
      maxCol={maxCol}
      sheet={layout.sheet}
      freezeRow={layout.freezeRow}
      freezeCol={layout.freezeCol}
      scrollX={view.x}
      scrollY={view.y}
      totalW={totalW}
      totalH={totalH}
      dark={dark}
      refs={props.refs}
      selected={selected}
      drag={drag}
      editing={editing}
      onFillStart={(source) => setDrag({ kind: 'fill', source, current: source })}
    />
  );

  // Charts: re-read with every change of the document, so they follow the
  // cells they plot.
  const sheetCharts = useMemo(() => {
    try {
      const answer = props.doc.run<{ charts: SheetChartJson[]; accents: string[] }>({
        op: 'sheetCharts',
        sheet: props.sheetIndex,
      });
      if (!answer.charts.length) return NO_CHARTS;
      const [accent1, accent2, accent3, accent4] = answer.accents;
      return { charts: answer.charts, accents: { accent1, accent2, accent3, accent4 } };
    } catch {
      return NO_CHARTS;
    }
  }, [props.doc, props.sheetIndex, props.version]);
  const chartsFrozen = layout.freezeRow > 0 || layout.freezeCol > 0;
  const chartView = useMemo(
    () => ({ x: view.x, y: view.y, width: view.w, height: view.h }),
    [view.x, view.y, view.w, view.h],
  );
  const chartLayer = sheetCharts.charts.length > 0 && (
    <ChartLayer
      charts={sheetCharts.charts}
      accents={sheetCharts.accents}
      colOff={colOff}
      rowOff={rowOff}
      defaultColPx={defaultColPx}
      defaultRowPx={defaultRowPx}
      zoom={zoom}
      appearance={dark ? 'dark' : 'light'}
      freezeRow={layout.freezeRow}
      freezeCol={layout.freezeCol}
      scrollX={chartsFrozen ? view.x : 0}
      scrollY={chartsFrozen ? view.y : 0}
      view={chartView}
      selectedChart={props.selectedChartId ?? null}
      onSelect={(id) => props.onSelectChart?.(id)}
      onMoveResize={(id, rect) => props.onChartMoveResize?.(id, rect)}
    />
  );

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
        key={colSlots.get(c)}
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
  const rowHeads = rowsBySlot
    .filter((r) => rowH(r) > 0)
    .map((r) => (
      <HeaderCell
        key={rowKey(r)}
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
      onContextMenu={(e) => {
        e.preventDefault();
        const target = e.target as HTMLElement;
        if (target.closest('.cell-input, .fn-complete, .cell-valid-list')) return;
        const kind = target.closest('[data-head-col]')
          ? 'col'
          : target.closest('[data-head-row]')
            ? 'row'
            : 'cell';
        const hit = target.closest('[data-row][data-col]') as HTMLElement | null;
        // A right-click outside the selection selects the clicked cell first.
        if (kind === 'cell' && hit) {
          const row = Number(hit.dataset.row);
          const col = Number(hit.dataset.col);
          if (!selected.ranges.some((r) => contains(normalize(r), row, col)))
            props.onSelect(selectCell(row, col));
        }
        props.onContextMenu?.(kind, e.clientX, e.clientY);
      }}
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
          {chartLayer}
        </div>
      </div>
    </div>
  );
}
