// One drawn cell and one header cell of the grid. Both are memoised on plain
// props: a commit or a scroll redraws the whole window, but React only
// re-renders the cells whose text, style, place or selection state changed.
// Callers keep the props stable: interned style objects, callbacks that do
// not change between renders.
import { memo } from 'react';
import type { CSSProperties, MouseEvent as ReactMouseEvent, ReactNode } from 'react';
import type { CellExtrasJson, StyleJson } from '../engine/document';
import { dataBarBackground, iconColor, iconLook } from './cfIcons';
import type { IconLook } from './cfIcons';
import { cellKey, colLetters } from './selection';
import { cellTextColor, lineAlignment } from './layout';

export function cssColor(c: string): string {
  return c.startsWith('#') || c.startsWith('rgb') ? c : `#${c}`;
}

// Faces with the same widths as the Office fonts workbooks are sized for,
// used where the Office font itself is not installed.
const METRIC_TWINS: Record<string, string> = {
  calibri: 'Carlito',
  cambria: 'Caladea',
  arial: 'Liberation Sans',
  helvetica: 'Liberation Sans',
  'times new roman': 'Liberation Serif',
  'courier new': 'Liberation Mono',
};

export function cellFontFamily(st: StyleJson): string {
  const twin = METRIC_TWINS[st.fontName.toLowerCase()];
  return `${JSON.stringify(st.fontName)}, ${twin ? `${JSON.stringify(twin)}, ` : ''}Verdana, sans-serif`;
}

export interface GridCellProps {
  row: number;
  col: number;
  left: number;
  top: number;
  width: number;
  height: number;
  text: string;
  // The text is known to stay inside the cell: it needs no clip.
  fits?: boolean;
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
  // A conditional format's data bar and icon.
  bar?: CellExtrasJson['bar'];
  icon?: CellExtrasJson['icon'];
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
  if (p.icon && !p.editor) cls += ' with-icon';
  const dropdownShown = !!p.onPickList && !!p.choices && p.choices.length > 0;
  if ((p.bar || p.icon || dropdownShown) && !p.editor && !(p.overflow > 0)) cls += ' clips';

  let content: ReactNode = p.editor;
  if (!content && text) {
    content = (
      <div className={p.fits ? 'cell-text fits' : 'cell-text'} style={textStyleOf(p, st, rotation)}>
        <span>{text}</span>
      </div>
    );
  }
  // Bars and icons lie behind the value.
  let marks: ReactNode = null;
  if (!p.editor && (p.bar || p.icon)) {
    const key = cellKey(p.row, p.col);
    marks = (
      <>
        {p.bar && (
          <div
            className="cf-bar"
            data-testid={`cf-bar-${key}`}
            data-length={p.bar.length.toFixed(3)}
            style={{
              width: `calc((100% - 4px) * ${p.bar.length})`,
              background: dataBarBackground(p.bar.color, p.bar.gradient, p.dark),
              borderColor: p.bar.color,
            }}
          />
        )}
        {p.icon && (
          <CfIcon
            testId={`cf-icon-${key}`}
            name={`${p.icon.set}:${p.icon.index}`}
            look={iconLook(p.icon.set, p.icon.index)}
            dark={p.dark}
            size={Math.round(12 * Math.max(p.zoom, 0.5))}
          />
        )}
      </>
    );
  }

  let dropdown: ReactNode = null;
  const choices = p.choices;
  if (dropdownShown && p.onPickList && choices) {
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
      {marks}
      {content}
      {dropdown}
    </div>
  );
});

const ARROW_ANGLE: Record<string, number> = {
  'arrow-up': 0,
  'arrow-up-right': 45,
  'arrow-right': 90,
  'arrow-down-right': 135,
  'arrow-down': 180,
};

// One icon of an icon set, drawn in a 16-unit box.
function CfIcon(p: { testId: string; name: string; look: IconLook; dark: boolean; size: number }) {
  const { look } = p;
  const color = iconColor(look, p.dark);
  let body: ReactNode;
  if (look.shape in ARROW_ANGLE) {
    body = (
      <path
        d="M8 1 L14 8 H10 V15 H6 V8 H2 Z"
        fill={color}
        transform={`rotate(${ARROW_ANGLE[look.shape]} 8 8)`}
      />
    );
  } else if (look.shape === 'circle') {
    body = <circle cx="8" cy="8" r="6.5" fill={color} />;
  } else if (look.shape === 'flag') {
    body = (
      <>
        <rect x="3" y="1" width="1.6" height="14" fill={iconColor({ ...look, color: 'ink' }, p.dark)} />
        <path d="M4.6 1.5 L14 5 L4.6 8.5 Z" fill={color} />
      </>
    );
  } else if (look.shape === 'diamond') {
    body = <path d="M8 1 L15 8 L8 15 L1 8 Z" fill={color} />;
  } else if (look.shape === 'triangle') {
    body = <path d="M8 1.5 L15 14.5 H1 Z" fill={color} />;
  } else if (look.shape === 'cross') {
    body = (
      <>
        <circle cx="8" cy="8" r="7" fill={color} />
        <path d="M5 5 L11 11 M11 5 L5 11" stroke="#fff" strokeWidth="2" />
      </>
    );
  } else if (look.shape === 'exclaim') {
    body = (
      <>
        <circle cx="8" cy="8" r="7" fill={color} />
        <path d="M8 3.5 V9.5 M8 11.5 V12.8" stroke="#fff" strokeWidth="2" />
      </>
    );
  } else if (look.shape === 'check') {
    body = (
      <>
        <circle cx="8" cy="8" r="7" fill={color} />
        <path d="M4.5 8.5 L7 11 L11.5 5.5" stroke="#fff" strokeWidth="2" fill="none" />
      </>
    );
  } else if (look.shape === 'bars') {
    const level = look.level ?? 0;
    const empty = p.dark ? '#555' : '#C8C8C8';
    body = (
      <>
        {[0, 1, 2, 3].map((i) => (
          <rect key={i} x={1 + i * 3.8} y={12 - i * 3} width="2.8" height={3 + i * 3} fill={i < level ? color : empty} />
        ))}
      </>
    );
  } else {
    // Quarters: an empty, quarter, half, three-quarter or full circle.
    const level = look.level ?? 0;
    const angle = (level / 4) * 2 * Math.PI;
    const x = 8 + 6.5 * Math.sin(angle);
    const y = 8 - 6.5 * Math.cos(angle);
    body = (
      <>
        <circle cx="8" cy="8" r="6.5" fill="none" stroke={color} strokeWidth="1.3" />
        {level >= 4 ? (
          <circle cx="8" cy="8" r="6.5" fill={color} />
        ) : level > 0 ? (
          <path d={`M8 8 L8 1.5 A6.5 6.5 0 ${level > 2 ? 1 : 0} 1 ${x.toFixed(2)} ${y.toFixed(2)} Z`} fill={color} />
        ) : null}
      </>
    );
  }
  return (
    <svg
      className="cf-icon"
      data-testid={p.testId}
      data-icon={p.name}
      viewBox="0 0 16 16"
      width={p.size}
      height={p.size}
      aria-hidden="true"
    >
      {body}
    </svg>
  );
}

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
