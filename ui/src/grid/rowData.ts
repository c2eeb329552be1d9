// Whether what the engine answered for a drawn row, or for the drawn window
// as a whole, equals what was drawn before: an edit then redraws only the
// rows whose cells it changed. Styles and lists are interned (see intern.ts),
// so equal ones are the same object.
import { sameJson } from '../engine/document';
import type { CellData, RowData } from './GridRow';

function sameCell(a: CellData, b: CellData): boolean {
  return (
    a.t === b.t &&
    a.s === b.s &&
    a.f === b.f &&
    (a.v === b.v || sameJson(a.v, b.v)) &&
    (a.x === b.x || sameJson(a.x, b.x))
  );
}

export function sameRowData(a: RowData, b: RowData): boolean {
  if (a === b) return true;
  if (a.rowStyle !== b.rowStyle || a.cells.size !== b.cells.size) return false;
  for (const [col, cell] of a.cells) {
    const other = b.cells.get(col);
    if (!other || !sameCell(cell, other)) return false;
  }
  return true;
}

// What the rows of one window share: the column styles and the choices of
// list validations.
export interface WindowShared<S, C> {
  colStyle: Map<number, S>;
  choices: (C | null)[];
}

export function sameWindowShared<S, C>(a: WindowShared<S, C>, b: WindowShared<S, C>): boolean {
  if (a === b) return true;
  if (a.colStyle.size !== b.colStyle.size || a.choices.length !== b.choices.length) return false;
  for (const [col, style] of a.colStyle) if (b.colStyle.get(col) !== style) return false;
  for (let i = 0; i < a.choices.length; i++)
    if ((a.choices[i] ?? null) !== (b.choices[i] ?? null)) return false;
  return true;
}
