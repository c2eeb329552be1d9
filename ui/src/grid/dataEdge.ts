// Ctrl+Arrow: the jump to the edge of the data in one direction. Inside a
// filled run it goes to the run's last cell; from the end of a run (or from
// an empty cell) it goes to the next filled cell, or to the last cell of the
// view when nothing follows.
import type { CellPos } from './selection';

export interface Bounds {
  maxRow: number;
  maxCol: number;
}

export function dataEdge(
  from: CellPos,
  dr: number,
  dc: number,
  bounds: Bounds,
  hasContent: (row: number, col: number) => boolean,
): CellPos {
  const inside = (r: number, c: number) => r >= 1 && c >= 1 && r <= bounds.maxRow && c <= bounds.maxCol;
  let r = from.row + dr;
  let c = from.col + dc;
  if (!inside(r, c)) return from;
  if (hasContent(r, c)) {
    while (inside(r + dr, c + dc) && hasContent(r + dr, c + dc)) {
      r += dr;
      c += dc;
    }
    return { row: r, col: c };
  }
  while (!hasContent(r, c) && inside(r + dr, c + dc)) {
    r += dr;
    c += dc;
  }
  return { row: r, col: c };
}
