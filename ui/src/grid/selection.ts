// Selection maths shared by the grid, the editors and the keyboard map.
// Rows and columns are 1-based; the last range is the primary one.

export interface RangeRect {
  r1: number;
  c1: number;
  r2: number;
  c2: number;
}

export interface CellPos {
  row: number;
  col: number;
}

export interface Selection {
  ranges: RangeRect[];
  anchor: CellPos;
  active: CellPos;
}

export function normalize(r: RangeRect): RangeRect {
  return {
    r1: Math.min(r.r1, r.r2),
    c1: Math.min(r.c1, r.c2),
    r2: Math.max(r.r1, r.r2),
    c2: Math.max(r.c1, r.c2),
  };
}

export function rectBetween(a: CellPos, b: CellPos): RangeRect {
  return normalize({ r1: a.row, c1: a.col, r2: b.row, c2: b.col });
}

export function selectCell(row: number, col: number): Selection {
  return { ranges: [{ r1: row, c1: col, r2: row, c2: col }], anchor: { row, col }, active: { row, col } };
}

export function primaryRange(sel: Selection): RangeRect {
  const last = sel.ranges[sel.ranges.length - 1];
  if (!last) return { r1: sel.active.row, c1: sel.active.col, r2: sel.active.row, c2: sel.active.col };
  return normalize(last);
}

export function extendSelection(sel: Selection, cell: CellPos): Selection {
  const rect = rectBetween(sel.anchor, cell);
  const ranges = sel.ranges.length ? [...sel.ranges.slice(0, -1), rect] : [rect];
  return { ranges, anchor: sel.anchor, active: { ...cell } };
}

function sameRect(a: RangeRect, b: RangeRect): boolean {
  const x = normalize(a);
  const y = normalize(b);
  return x.r1 === y.r1 && x.c1 === y.c1 && x.r2 === y.r2 && x.c2 === y.c2;
}

export function toggleRange(sel: Selection, rect: RangeRect, cell: CellPos): Selection {
  const at = sel.ranges.findIndex((r) => sameRect(r, rect));
  let ranges: RangeRect[];
  if (at >= 0 && sel.ranges.length > 1) ranges = sel.ranges.filter((_, i) => i !== at);
  else if (at >= 0) ranges = sel.ranges;
  else ranges = [...sel.ranges, normalize(rect)];
  return { ranges, anchor: { ...cell }, active: { ...cell } };
}

export function selectedCells(sel: Selection): CellPos[] {
  const seen = new Set<string>();
  const out: CellPos[] = [];
  for (const range of sel.ranges) {
    const r = normalize(range);
    for (let row = r.r1; row <= r.r2; row++) {
      for (let col = r.c1; col <= r.c2; col++) {
        const key = `${row},${col}`;
        if (seen.has(key)) continue;
        seen.add(key);
        out.push({ row, col });
      }
    }
  }
  return out;
}

export function contains(r: RangeRect, row: number, col: number): boolean {
  const n = normalize(r);
  return row >= n.r1 && row <= n.r2 && col >= n.c1 && col <= n.c2;
}

export function inSelection(sel: Selection, row: number, col: number): boolean {
  return sel.ranges.some((r) => contains(r, row, col));
}

export function colLetters(col: number): string {
  let s = '';
  for (let n = col; n > 0; n = Math.floor((n - 1) / 26)) s = String.fromCharCode(65 + ((n - 1) % 26)) + s;
  return s;
}

export function cellKey(row: number, col: number): string {
  return colLetters(col) + row;
}

export function rangeText(r: RangeRect): string {
  const n = normalize(r);
  const a = cellKey(n.r1, n.c1);
  return n.r1 === n.r2 && n.c1 === n.c2 ? a : `${a}:${cellKey(n.r2, n.c2)}`;
}

// Whole columns or rows in the grid's extent.
export function wholeColumns(c1: number, c2: number, maxRow: number): RangeRect {
  return normalize({ r1: 1, c1, r2: maxRow, c2 });
}

export function wholeRows(r1: number, r2: number, maxCol: number): RangeRect {
  return normalize({ r1, c1: 1, r2, c2: maxCol });
}

export function clamp(v: number, lo: number, hi: number): number {
  return Math.max(lo, Math.min(hi, v));
}

// The selection as one drawn row needs it: the selection itself for a row it
// touches (a range crossing the row, or the active cell in it), and one shared
// empty selection for every other row, so that moving the selection redraws
// only the rows it leaves and enters.
export const OUTSIDE_SELECTION: Selection = {
  ranges: [],
  anchor: { row: 0, col: 0 },
  active: { row: 0, col: 0 },
};

export function selectionForRow(sel: Selection, row: number): Selection {
  if (sel.active.row === row) return sel;
  for (const r of sel.ranges) if (row >= Math.min(r.r1, r.r2) && row <= Math.max(r.r1, r.r2)) return sel;
  return OUTSIDE_SELECTION;
}
