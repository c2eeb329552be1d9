import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CellWindowJson, DocumentClient, SheetLayoutJson, StyleJson } from '../engine/document';
import { GridView } from './GridView';
import type { GridViewProps } from './GridView';
import { sheetLayout } from '../engine/testLayout';
import { DEFAULT_STYLE } from './GridRow';
import { colLetters, selectCell } from './selection';

afterEach(cleanup);

const PLAIN: StyleJson = DEFAULT_STYLE;

const LAYOUT: SheetLayoutJson = sheetLayout();

// A sheet held in the test: each window query answers from `sheet` as it is
// then, with fresh objects as the engine's JSON would give.
function fakeDoc() {
  const sheet = new Map<string, { r: number; c: number; t: string; v: number | string; s: StyleJson }>();
  const queries: string[] = [];
  const doc = {
    cells(_sheet: number, range: string): CellWindowJson {
      queries.push(range);
      const styles: StyleJson[] = [];
      const cells = [...sheet.values()].map((c) => {
        styles.push(JSON.parse(JSON.stringify(c.s)));
        return { r: c.r, c: c.c, t: c.t, v: c.v, s: styles.length - 1 };
      });
      return { range, cells, styles, columnStyles: [], rowStyles: [], choices: [['Yes', 'No']] };
    },
    hints: () => [],
    scan: () => [],
  } as unknown as DocumentClient;
  const put = (r: number, c: number, v: number | string, s: StyleJson = PLAIN) =>
    sheet.set(`${r},${c}`, { r, c, t: String(v), v, s });
  return { doc, put, queries };
}

function props(doc: DocumentClient, over: Partial<GridViewProps> = {}): GridViewProps {
  return {
    doc,
    sheetIndex: 0,
    layout: LAYOUT,
    version: 1,
    selected: selectCell(1, 1),
    editing: false,
    editValue: '',
    caret: 0,
    zoom: 1,
    formulaPointing: false,
    refs: [],
    onSelect: vi.fn(),
    onStartEdit: vi.fn(),
    onEditChange: vi.fn(),
    onCommitEdit: vi.fn(),
    onCancelEdit: vi.fn(),
    onAcceptFunction: vi.fn(),
    onInsertRef: vi.fn(),
    onResizeColumns: vi.fn(),
    onResizeRows: vi.fn(),
    onAutoFitColumns: vi.fn(),
    onAutoFitRows: vi.fn(),
    onFill: vi.fn(),
    ...over,
  };
}

const cell = (key: string) => screen.getByTestId(`cell-${key}`);
const textOf = (key: string) => cell(key).textContent;

describe('GridView redraw after a commit', () => {
  it('shows new values, styles and the moved selection, and asks for the window once', () => {
    const { doc, put, queries } = fakeDoc();
    put(1, 1, 5);
    put(1, 2, 'name');
    put(1, 3, 10);
    const view = render(<GridView {...props(doc)} />);
    expect(textOf('A1')).toBe('5');
    expect(cell('A1').className).toContain('selected');
    const untouched = cell('C1');
    expect(queries).toHaveLength(1);

    // The commit: A1 gets a value, B1 only turns bold, C1 stays; the
    // selection moves down.
    put(1, 1, 1000);
    put(1, 2, 'name', { ...PLAIN, bold: true });
    view.rerender(<GridView {...props(doc, { version: 2, selected: selectCell(2, 1) })} />);
    expect(queries).toHaveLength(2);
    expect(textOf('A1')).toBe('1000');
    expect((cell('B1').querySelector('.cell-text') as HTMLElement).style.fontWeight).toBe('700');
    expect(cell('C1')).toBe(untouched);
    expect(cell('A1').className).not.toContain('selected');
    expect(cell('A2').className).toContain('selected');
    expect(screen.getByTestId('row-head-2').className).toContain('active');
    expect(screen.getByTestId('row-head-1').className).not.toContain('active');

    // Moving the selection alone asks the engine nothing.
    view.rerender(<GridView {...props(doc, { version: 2, selected: selectCell(3, 2) })} />);
    expect(queries).toHaveLength(2);
    expect(cell('B3').className).toContain('selected');
  });

  it('follows a zoom change in cells whose contents did not change', () => {
    const { doc, put } = fakeDoc();
    put(1, 1, 5);
    const view = render(<GridView {...props(doc)} />);
    const before = (cell('A1').querySelector('.cell-text') as HTMLElement).style.fontSize;
    view.rerender(<GridView {...props(doc, { zoom: 2 })} />);
    const after = (cell('A1').querySelector('.cell-text') as HTMLElement).style.fontSize;
    expect(before).toBe('11pt');
    expect(after).toBe('22pt');
  });

  it('sends clicks and list picks to the handlers of the latest render', () => {
    const { doc, put } = fakeDoc();
    put(2, 2, 'Yes');
    const firstSelect = vi.fn();
    const firstPick = vi.fn();
    const layout = {
      ...LAYOUT,
      validations: [{ r1: 2, c1: 2, r2: 2, c2: 2, source: 'Yes,No', allowBlank: true }],
    };
    const view = render(
      <GridView {...props(doc, { layout, onSelect: firstSelect, onPickList: firstPick })} />,
    );
    const laterSelect = vi.fn();
    const laterPick = vi.fn();
    view.rerender(
      <GridView {...props(doc, { layout, version: 2, onSelect: laterSelect, onPickList: laterPick })} />,
    );
    fireEvent.mouseDown(cell('C3'), { button: 0 });
    fireEvent.change(cell('B2').querySelector('select') as HTMLSelectElement, { target: { value: 'No' } });
    expect(firstSelect).not.toHaveBeenCalled();
    expect(firstPick).not.toHaveBeenCalled();
    expect(laterSelect).toHaveBeenCalledWith(selectCell(3, 3));
    expect(laterPick).toHaveBeenCalledWith(2, 2, 'No');
  });
});

describe('GridView keyboard and scrolling around a commit', () => {
  it('scrolls the active cell into view only when it is outside', () => {
    const { doc } = fakeDoc();
    const layout = { ...LAYOUT, viewMaxRow: 200 };
    const view = render(<GridView {...props(doc, { layout })} />);
    const grid = screen.getByTestId('grid-scroll');
    // Rows are 20 px; without a real layout the port is 800 × 600 with a
    // 24 px header, so row 100 ends at 2000 and needs 2000 - 576 of scroll.
    view.rerender(<GridView {...props(doc, { layout, selected: selectCell(100, 1) })} />);
    expect(grid.scrollTop).toBe(1424);
    fireEvent.scroll(grid);
    view.rerender(<GridView {...props(doc, { layout, selected: selectCell(90, 1) })} />);
    expect(grid.scrollTop).toBe(1424);
    view.rerender(<GridView {...props(doc, { layout, selected: selectCell(10, 1) })} />);
    expect(grid.scrollTop).toBe(180);
  });

  it('gives the grid the keyboard when Enter commits, and leaves a blur alone', () => {
    const { doc, put } = fakeDoc();
    put(1, 1, 5);
    const onCommitEdit = vi.fn();
    const editing = props(doc, { editing: true, editValue: '7', caret: 1, onCommitEdit });
    const view = render(<GridView {...editing} />);
    const input = screen.getByTestId('cell-input');
    expect(document.activeElement).toBe(input);
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onCommitEdit).toHaveBeenCalledWith({ dr: 1, dc: 0 });
    expect(document.activeElement).toBe(screen.getByTestId('grid-scroll'));

    view.rerender(<GridView {...editing} version={2} />);
    const again = screen.getByTestId('cell-input');
    again.focus();
    const other = document.createElement('button');
    document.body.appendChild(other);
    other.focus();
    expect(onCommitEdit.mock.lastCall?.[0]).toBeUndefined();
    expect(document.activeElement).toBe(other);
    other.remove();
  });
});

describe('GridView scrolling a long sheet', () => {
  // Rows are 20 px and columns 59 px; the port is 800 × 600 in tests, so all
  // 8 columns and about 38 rows (with overscan) are drawn.
  const LONG = { ...LAYOUT, viewMaxRow: 100_000 };
  const scrollTo = (top: number) => {
    const grid = screen.getByTestId('grid-scroll');
    grid.scrollTop = top;
    fireEvent.scroll(grid);
  };
  const cells = () => new Set(document.querySelectorAll('.cell'));
  // Where a cell is drawn in the body: cells are placed inside their row's box.
  const topOf = (el: HTMLElement) =>
    parseFloat((el.parentElement as HTMLElement).style.top || '0') + parseFloat(el.style.top || '0');
  const numbered = () => {
    const f = fakeDoc();
    // Column A holds its row number down to row 20,000.
    for (let r = 1; r <= 20_000; r++) f.put(r, 1, r);
    return f;
  };

  it('asks only for the rows a small scroll brings in and reuses the elements of those that left', () => {
    const { doc, queries } = numbered();
    render(<GridView {...props(doc, { layout: LONG })} />);
    scrollTo(400); // rows 17 to 54 drawn
    expect(textOf('A54')).toBe('54');
    const before = cells();
    const asked = queries.length;

    scrollTo(460); // rows 20 to 57
    expect(queries.slice(asked)).toEqual(['A55:H57']);
    expect(cells()).toEqual(before);
    expect(screen.queryByTestId('cell-A19')).toBeNull();
    for (const r of [20, 37, 55, 57]) expect(textOf(`A${r}`)).toBe(String(r));
    expect(screen.getByTestId('row-head-57').textContent).toBe('57');
  });

  it('leaves the row elements in their place in the document while scrolling', () => {
    const { doc } = numbered();
    render(<GridView {...props(doc, { layout: LONG })} />);
    scrollTo(400);
    const order = () => [...document.querySelectorAll('.grid-row, .row-head')];
    const before = order();
    const moved: Node[] = [];
    const watch = new MutationObserver((records) => {
      for (const r of records) moved.push(...r.addedNodes, ...r.removedNodes);
    });
    watch.observe(document.querySelector('.grid-canvas')!, { childList: true, subtree: true });

    scrollTo(460); // rows 17 to 19 leave, 55 to 57 come in
    scrollTo(300_000);
    watch.takeRecords().forEach((r) => moved.push(...r.addedNodes, ...r.removedNodes));
    watch.disconnect();
    expect(order()).toEqual(before);
    const rowElement = (n: Node) =>
      n instanceof HTMLElement && (n.classList.contains('grid-row') || n.classList.contains('row-head'));
    expect(moved.filter(rowElement)).toEqual([]);
    expect(textOf('A15010')).toBe('15010');
  });

  it('draws a jump far down with the same elements and the right values', () => {
    const { doc } = numbered();
    render(<GridView {...props(doc, { layout: LONG })} />);
    scrollTo(400);
    const before = cells();
    const a30 = cell('A30');

    scrollTo(300_000); // rows 15,000 onwards
    expect(cells()).toEqual(before);
    expect(screen.queryByTestId('cell-A30')).toBeNull();
    expect(textOf('A15010')).toBe('15010');
    expect(topOf(cell('A15010'))).toBe(15009 * 20);
    // The element that drew A30 now draws some row of the new window.
    expect(Number(a30.dataset.row)).toBeGreaterThan(14_990);
    expect(a30.textContent).toBe(a30.dataset.row);

    scrollTo(0);
    expect(textOf('A1')).toBe('1');
    expect(cell('A1').className).toContain('selected');
  });

  it('keeps frozen rows in place, with their own elements, over the scrolled rows', () => {
    const { doc } = numbered();
    render(<GridView {...props(doc, { layout: { ...LONG, freezeRow: 2 } })} />);
    const a1 = cell('A1');
    scrollTo(1000);
    expect(cell('A1')).toBe(a1);
    expect(topOf(cell('A1'))).toBe(1000);
    expect(topOf(cell('A2'))).toBe(1020);
    expect(cell('A2').className).toContain('frozen');
    expect(textOf('A60')).toBe('60');
    expect(topOf(cell('A60'))).toBe(59 * 20);
    expect(cell('A60').className).not.toContain('frozen');
  });

  it('reuses the elements of columns across a jump to the right, frozen columns apart', () => {
    const { doc, put } = fakeDoc();
    for (let c = 1; c <= 200; c++) put(1, c, c * 10);
    render(<GridView {...props(doc, { layout: { ...LONG, viewMaxCol: 200, freezeCol: 1 } })} />);
    const grid = screen.getByTestId('grid-scroll');
    const across = (left: number) => {
      grid.scrollLeft = left;
      fireEvent.scroll(grid);
    };
    across(590);
    const before = cells();
    const frozen = cell('A1');
    across(5900); // columns 97 onwards, plus the frozen A
    expect(cells()).toEqual(before);
    expect(cell('A1')).toBe(frozen);
    expect(frozen.style.left).toBe('5900px');
    for (const c of [97, 101, 110]) expect(textOf(`${colLetters(c)}1`)).toBe(String(c * 10));
    expect(screen.getByTestId('col-head-101').textContent).toBe(colLetters(101));
    expect(screen.queryByTestId('cell-K1')).toBeNull();
  });

  it('draws a merge whose first row has scrolled away once, over its whole area', () => {
    const { doc } = numbered();
    const layout = { ...LONG, merges: [[30, 1, 40, 2]] as [number, number, number, number][] };
    render(<GridView {...props(doc, { layout })} />);
    scrollTo(700); // first drawn row 32
    expect(screen.queryByTestId('row-head-31')).toBeNull();
    const merged = cell('A30');
    expect(topOf(merged)).toBe(580);
    expect(merged.style.height).toBe('220px');
    expect(merged.style.width).toBe('118px');
    for (const key of ['A32', 'B32', 'A40', 'B35']) expect(screen.queryByTestId(`cell-${key}`)).toBeNull();
    expect(textOf('A41')).toBe('41');
  });
});
