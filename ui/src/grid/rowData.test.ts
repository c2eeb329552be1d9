import { describe, expect, it } from 'vitest';
import { DEFAULT_STYLE } from './GridRow';
import type { CellData, RowData } from './GridRow';
import { sameRowData, sameWindowShared } from './rowData';

const bold = { ...DEFAULT_STYLE, bold: true };
const cell = (over: Partial<CellData> = {}): CellData => ({
  t: '1',
  v: 1,
  s: DEFAULT_STYLE,
  f: false,
  ...over,
});
const row = (cells: [number, CellData][], rowStyle = null as RowData['rowStyle']): RowData => ({
  cells: new Map(cells),
  rowStyle,
});

describe('sameRowData', () => {
  const base = row([
    [1, cell()],
    [2, cell({ t: '#N/A', v: { error: '#N/A' }, f: true })],
  ]);
  it('takes a fresh answer with the same contents as equal', () => {
    const again = row([
      [1, cell()],
      [2, cell({ t: '#N/A', v: { error: '#N/A' }, f: true })],
    ]);
    expect(sameRowData(base, again)).toBe(true);
  });
  it.each<[string, RowData]>([
    [
      'a changed text',
      row([
        [1, cell({ t: '2' })],
        [2, base.cells.get(2)!],
      ]),
    ],
    [
      'a changed value',
      row([
        [1, cell({ v: 2 })],
        [2, base.cells.get(2)!],
      ]),
    ],
    [
      'another style',
      row([
        [1, cell({ s: bold })],
        [2, base.cells.get(2)!],
      ]),
    ],
    [
      'a formula mark',
      row([
        [1, cell({ f: true })],
        [2, base.cells.get(2)!],
      ]),
    ],
    [
      'another error',
      row([
        [1, cell()],
        [2, cell({ t: '#REF!', v: { error: '#REF!' }, f: true })],
      ]),
    ],
    [
      'a data bar',
      row([
        [1, cell({ x: { bar: { length: 0.5, color: '#638EC6', gradient: true } } })],
        [2, base.cells.get(2)!],
      ]),
    ],
    ['a cell fewer', row([[1, cell()]])],
    [
      'a cell elsewhere',
      row([
        [1, cell()],
        [3, base.cells.get(2)!],
      ]),
    ],
    ['a row style', row([...base.cells], bold)],
  ])('sees %s', (_, other) => {
    expect(sameRowData(base, other)).toBe(false);
    expect(sameRowData(other, base)).toBe(false);
  });
});

describe('sameWindowShared', () => {
  const list = ['a', 'b'];
  const a = { colStyle: new Map([[2, bold]]), choices: [null, list] };
  it.each([
    ['equal', { colStyle: new Map([[2, bold]]), choices: [null, list] }, true],
    ['another column style', { colStyle: new Map([[2, DEFAULT_STYLE]]), choices: [null, list] }, false],
    [
      'a column more',
      {
        colStyle: new Map([
          [2, bold],
          [3, bold],
        ]),
        choices: [null, list],
      },
      false,
    ],
    ['another list', { colStyle: new Map([[2, bold]]), choices: [null, ['a', 'b']] }, false],
    ['a list fewer', { colStyle: new Map([[2, bold]]), choices: [null] }, false],
  ])('%s', (_, b, equal) => {
    expect(sameWindowShared(a, b)).toBe(equal);
  });
});
