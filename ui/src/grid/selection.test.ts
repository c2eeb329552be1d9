import { describe, expect, it } from 'vitest';
import {
  OUTSIDE_SELECTION,
  colLetters,
  extendSelection,
  primaryRange,
  rangeText,
  selectCell,
  selectedCells,
  selectionForRow,
  inSelection,
  toggleRange,
} from './selection';

describe('selection operations', () => {
  it('extends from the anchor and replaces only the last range', () => {
    const base = toggleRange(selectCell(1, 1), { r1: 5, c1: 5, r2: 5, c2: 5 }, { row: 5, col: 5 });
    const ext = extendSelection(base, { row: 3, col: 2 });
    expect(ext.ranges).toEqual([
      { r1: 1, c1: 1, r2: 1, c2: 1 },
      { r1: 3, c1: 2, r2: 5, c2: 5 },
    ]);
    expect(ext.anchor).toEqual({ row: 5, col: 5 });
    expect(ext.active).toEqual({ row: 3, col: 2 });
    expect(primaryRange(ext)).toEqual({ r1: 3, c1: 2, r2: 5, c2: 5 });
  });

  it.each([
    ['removes an equal range when there are several', 2, 1],
    ['keeps the only range', 1, 1],
  ])('toggle %s', (_name, count, after) => {
    let sel = selectCell(2, 2);
    if (count === 2) sel = toggleRange(sel, { r1: 4, c1: 4, r2: 4, c2: 4 }, { row: 4, col: 4 });
    const again = toggleRange(sel, { r1: 2, c1: 2, r2: 2, c2: 2 }, { row: 2, col: 2 });
    expect(again.ranges).toHaveLength(after);
    expect(again.active).toEqual({ row: 2, col: 2 });
  });

  it('lists each selected cell once, ranges in order, row by row', () => {
    const sel = toggleRange(
      { ranges: [{ r1: 1, c1: 1, r2: 2, c2: 2 }], anchor: { row: 1, col: 1 }, active: { row: 1, col: 1 } },
      { r1: 2, c1: 2, r2: 3, c2: 2 },
      { row: 2, col: 2 },
    );
    expect(selectedCells(sel).map((c) => `${c.row},${c.col}`)).toEqual(['1,1', '1,2', '2,1', '2,2', '3,2']);
  });

  it('primary range of an empty selection is the active cell', () => {
    expect(primaryRange({ ranges: [], anchor: { row: 1, col: 1 }, active: { row: 7, col: 3 } })).toEqual({
      r1: 7,
      c1: 3,
      r2: 7,
      c2: 3,
    });
  });

  it.each([
    [1, 'A'],
    [26, 'Z'],
    [27, 'AA'],
    [702, 'ZZ'],
    [703, 'AAA'],
  ])('column %i is %s', (n, letters) => expect(colLetters(n)).toBe(letters));

  it('writes ranges top-left first', () => {
    expect(rangeText({ r1: 5, c1: 3, r2: 2, c2: 1 })).toBe('A2:C5');
    expect(rangeText({ r1: 4, c1: 2, r2: 4, c2: 2 })).toBe('B4');
  });
});

describe('selectionForRow', () => {
  const sel = {
    ranges: [
      { r1: 8, c1: 2, r2: 5, c2: 3 },
      { r1: 20, c1: 1, r2: 20, c2: 1 },
    ],
    anchor: { row: 5, col: 2 },
    active: { row: 30, col: 4 },
  };
  it.each([
    [4, false],
    [5, true],
    [7, true],
    [8, true],
    [9, false],
    [20, true],
    [21, false],
    [30, true],
  ])('row %i touched: %s', (row, touched) => {
    expect(selectionForRow(sel, row)).toBe(touched ? sel : OUTSIDE_SELECTION);
  });
  it('draws no selected cell in a row it leaves out', () => {
    const out = selectionForRow(sel, 9);
    for (let c = 1; c <= 5; c++) expect(inSelection(out, 9, c)).toBe(false);
    expect(out.active.row).not.toBe(9);
  });
});
