import { describe, expect, it } from 'vitest';
import { dragEnd, dragMove } from './drag';
import type { Drag, PointerHit } from './drag';
import { pxToColWidth } from './layout';
import { selectCell } from './selection';

const view = { selection: selectCell(2, 2), zoom: 1, maxRow: 100, maxCol: 20 };
const at = (row: number, col: number): PointerHit => ({ x: 0, y: 0, cell: { row, col }, head: null });

describe('dragMove', () => {
  it('stretches a cell drag from the anchor, or extends an additive one', () => {
    expect(dragMove({ kind: 'cells', additive: false }, at(4, 3), view)).toEqual({
      kind: 'select',
      selection: {
        ranges: [{ r1: 2, c1: 2, r2: 4, c2: 3 }],
        anchor: { row: 2, col: 2 },
        active: { row: 4, col: 3 },
      },
    });
    expect(dragMove({ kind: 'cells', additive: false }, at(2, 2), view)).toEqual({ kind: 'none' });
    expect(dragMove({ kind: 'cells', additive: false }, { ...at(1, 1), cell: null }, view)).toEqual({
      kind: 'none',
    });
  });

  it('grows a fill to cover the source and the pointed cell', () => {
    const fill: Drag = {
      kind: 'fill',
      source: { r1: 2, c1: 2, r2: 3, c2: 2 },
      current: { r1: 2, c1: 2, r2: 3, c2: 2 },
    };
    expect(dragMove(fill, at(8, 2), view)).toEqual({
      kind: 'drag',
      drag: { ...fill, current: { r1: 2, c1: 2, r2: 8, c2: 2 } },
    });
    expect(dragMove(fill, at(1, 1), view)).toEqual({
      kind: 'drag',
      drag: { ...fill, current: { r1: 1, c1: 1, r2: 3, c2: 2 } },
    });
  });

  it('selects whole columns from the header where the drag began', () => {
    const effect = dragMove(
      { kind: 'header', axis: 'col', start: 2 },
      { x: 0, y: 0, cell: null, head: 4 },
      view,
    );
    expect(effect).toEqual({
      kind: 'select',
      selection: {
        ranges: [{ r1: 1, c1: 2, r2: 100, c2: 4 }],
        anchor: { row: 2, col: 2 },
        active: { row: 1, col: 4 },
      },
    });
  });

  it('shows live sizes while resizing, never below the minimum', () => {
    const resize: Drag = { kind: 'resize', axis: 'col', ids: [1, 2], startPos: 100, startSizes: [64, 6] };
    const effect = dragMove(resize, { x: 90, y: 0, cell: null, head: null }, { ...view, zoom: 2 });
    expect(effect).toEqual({
      kind: 'live',
      axis: 'col',
      sizes: new Map([
        [1, 118],
        [2, 8],
      ]),
    });
  });
});

describe('dragEnd', () => {
  const resize: Drag = { kind: 'resize', axis: 'col', ids: [3], startPos: 200, startSizes: [64] };

  it('commits nothing for a click on a resize handle without moving', () => {
    expect(dragEnd(resize, { x: 200, y: 50 }, 1)).toEqual({ kind: 'none' });
  });

  it('commits the new width of a moved handle', () => {
    expect(dragEnd(resize, { x: 230, y: 50 }, 1)).toEqual({
      kind: 'resize',
      axis: 'col',
      ids: [3],
      sizes: [pxToColWidth(94)],
    });
  });

  it('fills only when the target grew, and inserts the pointed reference', () => {
    const s = { r1: 1, c1: 1, r2: 1, c2: 1 };
    expect(dragEnd({ kind: 'fill', source: s, current: s }, { x: 0, y: 0 }, 1)).toEqual({ kind: 'none' });
    expect(dragEnd({ kind: 'fill', source: s, current: { ...s, r2: 4 } }, { x: 0, y: 0 }, 1)).toEqual({
      kind: 'fill',
      source: s,
      target: { ...s, r2: 4 },
    });
    expect(
      dragEnd({ kind: 'point', start: { row: 1, col: 1 }, end: { row: 3, col: 2 } }, { x: 0, y: 0 }, 1),
    ).toEqual({
      kind: 'insert-ref',
      text: 'A1:B3',
    });
    expect(dragEnd({ kind: 'cells', additive: false }, { x: 0, y: 0 }, 1)).toEqual({ kind: 'none' });
  });
});
