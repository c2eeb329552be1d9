import { describe, expect, it } from 'vitest';
import { dataEdge } from './dataEdge';

// A sheet as text: one line per row, '#' a filled cell, '.' an empty one.
function sheet(...lines: string[]) {
  const filled = (r: number, c: number) => lines[r - 1]?.[c - 1] === '#';
  return { filled, bounds: { maxRow: lines.length, maxCol: lines[0].length } };
}

describe('dataEdge', () => {
  const row = sheet('###..#....');
  it.each([
    ['inside a run: to its end', 1, 1, 0, 1, 3],
    ['at the end of a run: to the next filled cell', 1, 3, 0, 1, 6],
    ['after the last filled cell: the last column of the view', 1, 6, 0, 1, 10],
    ['at the last column: stays', 1, 10, 0, 1, 10],
    ['leftwards from an empty cell: the nearest filled cell', 1, 9, 0, -1, 6],
    ['leftwards inside a run: its first cell', 1, 3, 0, -1, 1],
    ['leftwards from the first column: stays', 1, 1, 0, -1, 1],
  ])('%s', (_what, r, c, dr, dc, expectedCol) => {
    expect(dataEdge({ row: r, col: c }, dr, dc, row.bounds, row.filled)).toEqual({
      row: r,
      col: expectedCol,
    });
  });

  it('walks columns the same way', () => {
    const s = sheet('#', '#', '.', '.', '#', '.');
    const down = (r: number) => dataEdge({ row: r, col: 1 }, 1, 0, s.bounds, s.filled);
    expect(down(1)).toEqual({ row: 2, col: 1 });
    expect(down(2)).toEqual({ row: 5, col: 1 });
    expect(down(5)).toEqual({ row: 6, col: 1 });
    expect(dataEdge({ row: 6, col: 1 }, -1, 0, s.bounds, s.filled)).toEqual({ row: 5, col: 1 });
  });

  it('stops on the last cell of an empty sheet', () => {
    const s = sheet('....', '....', '....');
    expect(dataEdge({ row: 1, col: 1 }, 1, 0, s.bounds, s.filled)).toEqual({ row: 3, col: 1 });
  });
});
