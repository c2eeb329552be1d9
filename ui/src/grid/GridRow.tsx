// The cells of one drawn row. A row is memoised on its own data and on a
// context shared by all rows that changes only with the sheet, zoom, column
// window or selection: scrolling by a few rows therefore draws only the rows
// that come into view, and every other row is skipped whole.
import { memo } from 'react';
import type { MouseEvent as ReactMouseEvent, ReactNode } from 'react';
import type { CellExtrasJson, CellWindowJson, DocumentClient, SheetLayoutJson, StyleJson } from '../engine/document';
import { CellEditor } from '../editing/CellEditor';
import { GridCell, cellFontFamily, cssColor } from './GridCell';
import { editorColors, overflowExtent, scaleColor } from './layout';
import { fitNumber, measureCellText } from './numberFit';
import type { ColorScale } from './layout';
import { inSelection } from './selection';
import type { RangeRect, Selection } from './selection';

export const DEFAULT_STYLE: StyleJson = {
  fontName: 'Calibri',
  fontSize: 11,
  bold: false,
  italic: false,
  underline: false,
  strike: false,
  fontColor: '#000000',
  fill: null,
  hAlign: 'general',
  vAlign: 'bottom',
  wrap: false,
  textRotation: 0,
  border: {},
  numFmtId: 0,
  numFmt: 'General',
};

export interface CellData {
  t: string;
  v: CellWindowJson['cells'][number]['v'];
  s: StyleJson;
  f: boolean;
  // Data bar, icon and hidden value from conditional formats.
  x?: CellExtrasJson;
}

// One drawn row's answer from the engine: its cells by column and its style.
export interface RowData {
  cells: Map<number, CellData>;
  rowStyle: StyleJson | null;
}

// What every row draws with; one object per drawing of the whole window.
export interface RowContext {
  colOff: Float64Array;
  rowOff: Float64Array;
  // Drawn columns (frozen first) and the element slot of each.
  cols: number[];
  colSlots: Map<number, number>;
  maxCol: number;
  freezeRow: number;
  freezeCol: number;
  // Frozen columns follow the horizontal scroll offset.
  shiftX: number;
  zoom: number;
  dark: boolean;
  themeLight: string;
  themeDark1: string;
  merges: Map<number, RangeRect>;
  mergeAt(row: number, col: number): RangeRect | null;
  validations: SheetLayoutJson['validations'];
  choices: (string[] | null)[];
  colStyle: Map<number, StyleJson>;
  scale: ColorScale | null;
  scaleBounds: { min: number; max: number } | null;
  bandedRows: boolean;
  onCellMouseDown(e: ReactMouseEvent, row: number, col: number): void;
  onPickList?(row: number, col: number, text: string): void;
}

// The open cell editor's inputs, given only to the row of the active cell.
export interface EditorInputs {
  doc: DocumentClient;
  text: string;
  caret: number;
  autoFocus: boolean;
  onChange(text: string, caret: number): void;
  onCommit(move?: { dr: number; dc: number }): void;
  onCancel(): void;
  onAccept(name: string, start: number, end: number): void;
}

// A merged cell whose first row or column is not drawn: the first drawn row
// and column inside it draw it.
export interface ForeignMerge {
  rect: RangeRect;
  data: CellData | undefined;
  rowStyle: StyleJson | null;
  // The drawn column that stands for it (its element slot).
  atCol: number;
}

export const KEY_SHIFT = 32768; // more than the largest column number
export const posKey = (r: number, c: number) => r * KEY_SHIFT + c;

export interface GridRowProps {
  row: number;
  // Top of the row: its offset, plus the scroll offset for a frozen row.
  top: number;
  ctx: RowContext;
  data: RowData;
  selected: Selection;
  // Set only on the row of the active cell while an edit is open.
  edit: EditorInputs | null;
  foreign: readonly ForeignMerge[];
}

// A column's stored width counts five pixels beyond its digits (the margins
// and the grid line); a number may use everything else, the text box lets it
// run into its own padding.
const CELL_PADDING_PX = 5;
// The line height of a cell's text, in font sizes (see .cell-text).
const LINE_HEIGHT = 1.2;

export const NO_FOREIGN: readonly ForeignMerge[] = [];

export const GridRow = memo(function GridRow(p: GridRowProps) {
  const { row, ctx, data, selected } = p;
  const { colOff, rowOff } = ctx;
  const active = selected.active;
  const colW = (c: number) => colOff[c] - colOff[c - 1];
  const xOf = (c: number) => colOff[c - 1] + (c <= ctx.freezeCol ? ctx.shiftX : 0);
  const hasContentAt = (r: number, c: number) => {
    // Only this row's cells are at hand; a foreign merge's own row is not drawn.
    const d = r === row ? data.cells.get(c) : undefined;
    if (d && (d.f || (d.v !== null && d.v !== ''))) return true;
    const m = ctx.mergeAt(r, c);
    return !!m && (m.r1 !== r || m.c1 !== c);
  };
  const out: ReactNode[] = [];
  const isActiveCell = (r: number, c: number) => r === active.row && c === active.col;

  const drawCell = (
    r: number,
    col: number,
    span: RangeRect | null,
    top: number,
    cell: CellData | undefined,
    rowStyle: StyleJson | null,
    key: number,
  ) => {
    const w = span ? colOff[span.c2] - colOff[span.c1 - 1] : colW(col);
    const h = span ? rowOff[span.r2] - rowOff[span.r1 - 1] : rowOff[r] - rowOff[r - 1];
    if (w <= 0 || h <= 0) return;
    const style = cell?.s ?? ctx.colStyle.get(col) ?? rowStyle ?? null;
    const st = style ?? DEFAULT_STYLE;
    const extras = cell?.x;
    let text = extras?.hide && !(isActiveCell(r, col) && p.edit) ? '' : (cell?.t ?? '');
    const frozen = col <= ctx.freezeCol || r <= ctx.freezeRow;
    const isActive = r === active.row && col === active.col;
    const editing = isActive && p.edit !== null;
    const selectedHere = !isActive && inSelection(selected, r, col);
    const scale = ctx.scale;
    let bg: string | undefined;
    if (
      scale &&
      ctx.scaleBounds &&
      typeof cell?.v === 'number' &&
      r >= scale.r1 &&
      r <= scale.r2 &&
      col >= scale.c1 &&
      col <= scale.c2
    ) {
      bg = scaleColor(scale, cell.v, ctx.scaleBounds.min, ctx.scaleBounds.max);
    } else if (st.fill && st.fill.toUpperCase() !== ctx.themeLight) {
      bg = cssColor(st.fill);
    } else if (ctx.bandedRows && r % 2 === 0) {
      bg = 'var(--grid-band)';
    } else if (frozen) {
      bg = 'var(--grid-bg)';
    }
    const v = cell?.v;
    const numeric = typeof v === 'number' || (!!v && typeof v === 'object' && 'error' in v);
    const hAlign = st.hAlign === 'general' ? (numeric ? 'right' : 'left') : st.hAlign;
    const rotation = st.textRotation ?? 0;
    // A number never spills or gets cut: it shortens or shows "#".
    const fitted = typeof v === 'number' && !!text && !rotation && !editing;
    if (fitted) {
      const fontPx = (st.fontSize * ctx.zoom * 96) / 72;
      const font = `${st.italic ? 'italic ' : ''}${st.bold ? 'bold ' : ''}${fontPx}px ${cellFontFamily(st)}`;
      text = fitNumber({
        text,
        value: v,
        general: st.numFmtId === 0 && (!st.numFmt || st.numFmt === 'General'),
        room: w - CELL_PADDING_PX,
        measure: (s) => measureCellText(font, fontPx, s),
      });
    }
    // A fitted number on one line no taller than the cell stays inside it
    // (its room leaves out the cell's margins), so its text needs no clip.
    // The icon of an icon set takes room the fitting does not count.
    const fits =
      fitted && !extras?.icon && (st.fontSize * ctx.zoom * 96 * LINE_HEIGHT) / 72 <= h - 2;
    let overflow = 0;
    let overflowLeft = false;
    if (text && !fitted && !st.wrap && !rotation && !editing) {
      overflowLeft = hAlign === 'right';
      overflow = overflowExtent({
        chars: text.length,
        fontPt: st.fontSize,
        zoom: ctx.zoom,
        width: w,
        col: overflowLeft ? (span?.c1 ?? col) : (span?.c2 ?? col),
        direction: overflowLeft ? 'left' : 'right',
        maxCol: ctx.maxCol,
        widthOf: colW,
        hasContent: (c) => hasContentAt(r, c),
      });
    }
    let choices: string[] | null = null;
    let allowBlank = false;
    if (ctx.onPickList && ctx.validations.length) {
      const vi = ctx.validations.findIndex((x) => r >= x.r1 && r <= x.r2 && col >= x.c1 && col <= x.c2);
      if (vi >= 0) {
        choices = ctx.choices[vi] ?? null;
        allowBlank = ctx.validations[vi].allowBlank;
      }
    }
    let editor: ReactNode = null;
    if (editing && p.edit) {
      const e = p.edit;
      const colors = editorColors(
        bg && !bg.startsWith('var') ? bg : st.fill,
        style ? st.fontColor : null,
        ctx.dark,
        ctx.themeDark1,
      );
      editor = (
        <CellEditor
          doc={e.doc}
          text={e.text}
          caret={e.caret}
          fontFamily={cellFontFamily(st)}
          fontPt={Math.max(st.fontSize * ctx.zoom, 11)}
          colors={colors}
          autoFocus={e.autoFocus}
          dark={ctx.dark}
          onChange={e.onChange}
          onCommit={e.onCommit}
          onCancel={e.onCancel}
          onAccept={e.onAccept}
        />
      );
    }
    out.push(
      <GridCell
        key={key}
        row={r}
        col={col}
        left={xOf(col)}
        top={top}
        width={w}
        height={h}
        text={text}
        fits={fits}
        st={st}
        hAlign={hAlign}
        bg={bg}
        isActive={isActive}
        selectedHere={selectedHere}
        frozen={frozen}
        overflow={overflow}
        overflowLeft={overflowLeft}
        zoom={ctx.zoom}
        dark={ctx.dark}
        themeDark1={ctx.themeDark1}
        editor={editor}
        bar={extras?.bar}
        icon={extras?.icon}
        choices={choices}
        allowBlank={allowBlank}
        onCellMouseDown={ctx.onCellMouseDown}
        onPickList={ctx.onPickList}
      />,
    );
  };

  for (const col of ctx.cols) {
    // Cells take their column's element slot, so that a scroll or jump
    // reuses the elements of the row this one replaces.
    const slot = ctx.colSlots.get(col) ?? col;
    const master = ctx.merges.size ? ctx.merges.get(posKey(row, col)) : undefined;
    if (master) {
      drawCell(row, col, master, 0, data.cells.get(col), data.rowStyle, slot);
      continue;
    }
    if (ctx.merges.size && ctx.mergeAt(row, col)) {
      // Covered: drawn with its merge, by the merge's own first cell or, when
      // that is not drawn, as one of this row's foreign merges.
      const f = p.foreign.find((x) => x.atCol === col);
      if (f) {
        const m = f.rect;
        // Cells sit relative to their row. A first row that is not drawn is
        // not frozen either (frozen rows are always drawn), nor is this one.
        const top = m.r1 === row ? 0 : rowOff[m.r1 - 1] - rowOff[row - 1];
        drawCell(m.r1, m.c1, m, top, m.r1 === row ? data.cells.get(m.c1) : f.data, f.rowStyle, slot);
      }
      continue;
    }
    drawCell(row, col, null, 0, data.cells.get(col), data.rowStyle, slot);
  }
  // The row's box places its cells: a row moving to another place (a
  // scroll of a frozen row, a reused slot) changes one position, not one per
  // cell. It has no size and no stacking of its own, so its cells stack
  // with every other cell of the grid.
  return (
    <div className="grid-row" style={{ top: p.top }}>
      {out}
    </div>
  );
});
