// One drawn cell and one header cell of the grid. Both are memoised on plain
// props: a commit or a scroll redraws the whole window, but React only
// re-renders the cells whose text, style, place or selection state changed.
// Callers keep the props stable: interned style objects, callbacks that do
// not change between renders.
import { memo } from 'react';
import type { CSSProperties, MouseEvent as ReactMouseEvent, ReactNode } from 'react';
import type { StyleJson } from '../engine/document';
import { cellKey, colLetters } from './selection';
import { cellTextColor, lineAlignment } from './layout';

export function cssColor(c: string): string {
  return c.startsWith('#') || c.startsWith('rgb') ? c : `#${c}`;
}

export function cellFontFamily(st: StyleJson): string {
  return `${JSON.stringify(st.fontName)}, Verdana, sans-serif`;
}

export interface GridCellProps {
  row: number;
  col: number;
  left: number;
  top: number;
  width: number;
  height: number;
  text: string;
  st: StyleJson;
  // The horizontal alignment with "general" already resolved.
  hAlign: string;
  bg: string | undefined;
  isActive: boolean;
  selectedHere: boolean;
  frozen: boolean;
  overflow: number;
  overflowLeft: boolean;
  zoom: number;
  dark: boolean;
  themeDark1: string;
  // The cell editor when this is the cell being edited.
  editor: ReactNode;
  // The list of a dropdown validation over this cell.
  choices: string[] | null;
  allowBlank: boolean;
  onCellMouseDown(e: ReactMouseEvent, row: number, col: number): void;
  onPickList?(row: number, col: number, text: string): void;
}

// Text styles are shared by every cell drawn with the same style, zoom,
// theme and alignment: a cell reused for another row with the same look then
// keeps the very same style object, and React skips comparing it.
const textStyles = new WeakMap<StyleJson, Map<string, CSSProperties>>();

function textStyleOf(p: GridCellProps, st: StyleJson, rotation: number): CSSProperties {
  const key = `${p.zoom}|${p.dark}|${p.themeDark1}|${p.hAlign}|${p.overflow > 0 ? `${p.width}|${p.overflow}|${p.overflowLeft}` : ''}`;
  let byKey = textStyles.get(st);
  if (!byKey) textStyles.set(st, (byKey = new Map()));
  const known = byKey.get(key);
  if (known) return known;
  const decoration =
    [st.underline ? 'underline' : '', st.strike ? 'line-through' : ''].filter(Boolean).join(' ') || 'none';
  const textStyle: CSSProperties = {
    fontFamily: cellFontFamily(st),
    fontSize: `${st.fontSize * p.zoom}pt`,
    fontWeight: st.bold ? 700 : 400,
    fontStyle: st.italic ? 'italic' : 'normal',
    textDecoration: decoration,
    color: cellTextColor(st.fontColor, p.dark, p.themeDark1),
    textAlign: p.hAlign as CSSProperties['textAlign'],
    justifyContent: st.vAlign === 'top' ? 'flex-start' : st.vAlign === 'center' ? 'center' : 'flex-end',
  };
  if (st.wrap && !rotation) {
    textStyle.whiteSpace = 'pre-wrap';
    textStyle.overflowWrap = 'anywhere';
  }
  // The line keeps its own width so that a text too wide for its space is
  // cut on the side away from its alignment, not always on the right.
  if (!st.wrap && !rotation) textStyle.alignItems = lineAlignment(p.hAlign);
  if (rotation === 255) {
    textStyle.writingMode = 'vertical-rl';
    textStyle.textOrientation = 'upright';
  } else if (rotation >= 90) {
    textStyle.writingMode = 'vertical-rl';
  } else if (rotation) {
    textStyle.writingMode = 'vertical-rl';
    textStyle.transform = 'rotate(180deg)';
  }
  if (p.overflow > 0) {
    textStyle.width = p.width + p.overflow;
    if (p.overflowLeft) textStyle.left = -p.overflow;
  }
  // Overflow widths vary with the columns: keep the variety bounded.
  if (byKey.size >= 64) byKey.clear();
  byKey.set(key, textStyle);
  return textStyle;
}

export const GridCell = memo(function GridCell(p: GridCellProps) {
  const { st, text } = p;
  const rotation = st.textRotation ?? 0;
  const cellStyle: CSSProperties = {
    left: p.left,
    top: p.top,
    width: p.width,
    height: p.height,
    background: p.bg,
    zIndex: p.isActive ? 6 : p.frozen ? 4 : p.overflow > 0 ? 3 : 1,
  };
  for (const side of ['left', 'right', 'top', 'bottom'] as const) {
    const b = st.border?.[side];
    if (b)
      (cellStyle as Record<string, string>)[`border${side[0].toUpperCase()}${side.slice(1)}`] =
        `1px solid ${cssColor(b.color || '#000000')}`;
  }
  let cls = 'cell';
  if (p.isActive) cls += ' selected';
  else if (p.selectedHere) cls += ' in-selection';
  if (p.frozen) cls += ' frozen';
  if (p.bg) cls += ' has-fill';
  if (p.overflow > 0) cls += ' overflows';
  if (p.editor) cls += ' editing';

  let content: ReactNode = p.editor;
  if (!content && text) {
    content = (
      <div className="cell-text" style={textStyleOf(p, st, rotation)}>
        <span>{text}</span>
      </div>
    );
  }

  let dropdown: ReactNode = null;
  const choices = p.choices;
  if (p.onPickList && choices && choices.length > 0) {
    const { row, col, onPickList } = p;
    dropdown = (
      <select
        className="cell-valid-list"
        aria-label="Choose a value"
        value={choices.includes(text) ? text : ''}
        onMouseDown={(e) => e.stopPropagation()}
        onClick={(e) => e.stopPropagation()}
        onChange={(e) => onPickList(row, col, e.target.value)}
      >
        {(p.allowBlank || !choices.includes(text)) && <option value="" />}
        {choices.map((c, i) => (
          <option key={i} value={c}>
            {c}
          </option>
        ))}
      </select>
    );
  }

  return (
    <div
      className={cls}
      style={cellStyle}
      data-testid={`cell-${cellKey(p.row, p.col)}`}
      data-row={p.row}
      data-col={p.col}
      onMouseDown={(e) => p.onCellMouseDown(e, p.row, p.col)}
    >
      {content}
      {dropdown}
    </div>
  );
});

export interface HeaderCellProps {
  axis: 'col' | 'row';
  at: number;
  // Left of a column heading, top of a row heading.
  pos: number;
  size: number;
  active: boolean;
  frozen: boolean;
  onHeaderMouseDown(e: ReactMouseEvent, axis: 'col' | 'row', at: number): void;
  onResizeDown(e: ReactMouseEvent, axis: 'col' | 'row', at: number): void;
}

export const HeaderCell = memo(function HeaderCell(p: HeaderCellProps) {
  const { axis, at } = p;
  const col = axis === 'col';
  const style: CSSProperties = col
    ? { left: p.pos, width: p.size, zIndex: p.frozen ? 2 : 1 }
    : { top: p.pos, height: p.size, zIndex: p.frozen ? 2 : 1 };
  const base = col ? 'col-head' : 'row-head';
  return (
    <div
      className={p.active ? `${base} active` : base}
      data-testid={`${base}-${at}`}
      data-head-col={col ? at : undefined}
      data-head-row={col ? undefined : at}
      style={style}
      onMouseDown={(e) => p.onHeaderMouseDown(e, axis, at)}
    >
      {col ? colLetters(at) : at}
      <div
        className={`resize-handle ${axis}`}
        data-testid={`${axis}-resizer-${at}`}
        onMouseDown={(e) => p.onResizeDown(e, axis, at)}
      />
    </div>
  );
});
