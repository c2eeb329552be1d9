// The grid's mouse drags as a state machine: what a pointer move does to a
// drag (a new selection, a longer fill, live sizes) and what its release
// commits. Pure, so the rules are tested without a browser; GridView only
// finds the cell or header under the pointer and carries the answer out.
import { pointedRefText } from '../editing/completion';
import { pxToColWidth, pxToPoints } from './layout';
import { cellKey, extendSelection, normalize, rectBetween, wholeColumns, wholeRows } from './selection';
import type { CellPos, RangeRect, Selection } from './selection';

export type Drag =
  | { kind: 'cells'; additive: boolean }
  | { kind: 'point'; start: CellPos; end: CellPos }
  | { kind: 'fill'; source: RangeRect; current: RangeRect }
  | { kind: 'header'; axis: 'col' | 'row'; start: number }
  | { kind: 'resize'; axis: 'col' | 'row'; ids: number[]; startPos: number; startSizes: number[] };

export interface DragView {
  selection: Selection;
  zoom: number;
  maxRow: number;
  maxCol: number;
}

// What is under the pointer: its window position, the cell and, for header
// drags, the header's column or row.
export interface PointerHit {
  x: number;
  y: number;
  cell: CellPos | null;
  head: number | null;
}

export type DragEffect =
  | { kind: 'none' }
  | { kind: 'drag'; drag: Drag }
  | { kind: 'select'; selection: Selection }
  | { kind: 'live'; axis: 'col' | 'row'; sizes: Map<number, number> };

export type DragEnd =
  | { kind: 'none' }
  | { kind: 'insert-ref'; text: string }
  | { kind: 'fill'; source: RangeRect; target: RangeRect }
  | { kind: 'resize'; axis: 'col' | 'row'; ids: number[]; sizes: number[] };

const NONE = { kind: 'none' } as const;

function resizeDelta(d: Drag & { kind: 'resize' }, hit: { x: number; y: number }, zoom: number): number {
  return ((d.axis === 'col' ? hit.x : hit.y) - d.startPos) / zoom;
}

export function dragMove(d: Drag, hit: PointerHit, view: DragView): DragEffect {
  if (d.kind === 'resize') {
    const delta = resizeDelta(d, hit, view.zoom);
    const min = d.axis === 'col' ? 4 : 8;
    const sizes = new Map<number, number>();
    d.ids.forEach((id, i) => sizes.set(id, Math.round(Math.max(min, d.startSizes[i] + delta) * view.zoom)));
    return { kind: 'live', axis: d.axis, sizes };
  }
  const sel = view.selection;
  if (d.kind === 'header') {
    if (hit.head === null) return NONE;
    const at = hit.head;
    const rect =
      d.axis === 'col' ? wholeColumns(d.start, at, view.maxRow) : wholeRows(d.start, at, view.maxCol);
    const active = d.axis === 'col' ? { row: 1, col: at } : { row: at, col: 1 };
    return {
      kind: 'select',
      selection: { ranges: [...sel.ranges.slice(0, -1), rect], anchor: sel.anchor, active },
    };
  }
  const cell = hit.cell;
  if (!cell) return NONE;
  if (d.kind === 'point') {
    if (cell.row === d.end.row && cell.col === d.end.col) return NONE;
    return { kind: 'drag', drag: { ...d, end: cell } };
  }
  if (d.kind === 'fill') {
    const s = d.source;
    const current = normalize({
      r1: Math.min(s.r1, cell.row),
      c1: Math.min(s.c1, cell.col),
      r2: Math.max(s.r2, cell.row),
      c2: Math.max(s.c2, cell.col),
    });
    return { kind: 'drag', drag: { ...d, current } };
  }
  if (sel.active.row === cell.row && sel.active.col === cell.col) return NONE;
  if (d.additive) return { kind: 'select', selection: extendSelection(sel, cell) };
  return {
    kind: 'select',
    selection: { ranges: [rectBetween(sel.anchor, cell)], anchor: sel.anchor, active: cell },
  };
}

export function dragEnd(d: Drag, hit: { x: number; y: number }, zoom: number): DragEnd {
  if (d.kind === 'point') return { kind: 'insert-ref', text: pointedRefText(d.start, d.end, cellKey) };
  if (d.kind === 'fill') {
    const t = d.current;
    const s = d.source;
    if (t.r1 === s.r1 && t.c1 === s.c1 && t.r2 === s.r2 && t.c2 === s.c2) return NONE;
    return { kind: 'fill', source: s, target: t };
  }
  if (d.kind === 'resize') {
    const delta = resizeDelta(d, hit, zoom);
    // A click on the handle without moving changes nothing.
    if (delta === 0) return NONE;
    const min = d.axis === 'col' ? 1 : 8;
    const px = d.startSizes.map((s) => Math.max(min, s + delta));
    return {
      kind: 'resize',
      axis: d.axis,
      ids: d.ids,
      sizes: px.map(d.axis === 'col' ? pxToColWidth : pxToPoints),
    };
  }
  return NONE;
}
