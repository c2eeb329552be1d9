// Where charts stand on the grid and how the pointer moves and resizes
// them. Pure functions over the grid's cumulative offsets.

export interface ChartAnchor {
  col: number; // zero-based, as in drawing anchors
  row: number;
  colOffPx: number;
  rowOffPx: number;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const MIN_CHART_SIZE = 40;
// A press moves or resizes only after the pointer travelled this far.
export const DRAG_THRESHOLD = 3;

export const HANDLES = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'] as const;
export type Handle = (typeof HANDLES)[number];

// The start of a zero-based line in the grid's offsets (offsets[i] = end of
// 1-based line i); lines past the drawn extent continue at `fallback` each.
function lineStart(offsets: Float64Array, index: number, fallback: number): number {
  const n = offsets.length - 1;
  if (index <= n) return offsets[Math.max(0, index)];
  return offsets[n] + (index - n) * fallback;
}

// The chart's box in grid-body pixels at the grid's zoom: the anchors'
// cells from the offsets (which already hold the zoom, hidden lines as 0 and
// live resizes) plus the offsets inside them; at least 40 px each way.
export function chartRect(
  from: ChartAnchor,
  to: ChartAnchor,
  colOff: Float64Array,
  rowOff: Float64Array,
  zoom: number,
  defaultColPx: number,
  defaultRowPx: number,
): Rect {
  const x = lineStart(colOff, from.col, defaultColPx) + from.colOffPx * zoom;
  const y = lineStart(rowOff, from.row, defaultRowPx) + from.rowOffPx * zoom;
  const x2 = lineStart(colOff, to.col, defaultColPx) + to.colOffPx * zoom;
  const y2 = lineStart(rowOff, to.row, defaultRowPx) + to.rowOffPx * zoom;
  const min = MIN_CHART_SIZE * zoom;
  return { x, y, width: Math.max(min, x2 - x), height: Math.max(min, y2 - y) };
}

// The live rectangle while the pointer moved by (dx, dy) from the press:
// a move shifts the box; a handle moves the edges it names. Sizes never go
// below 40; a west (north) handle then keeps the right (bottom) edge.
export function dragRect(
  start: Rect,
  handle: Handle | null,
  dx: number,
  dy: number,
  min = MIN_CHART_SIZE,
): Rect {
  if (!handle) return { ...start, x: start.x + dx, y: start.y + dy };
  let { x, y, width, height } = start;
  if (handle.includes('w')) {
    x += dx;
    width -= dx;
  }
  if (handle.includes('e')) width += dx;
  if (handle.includes('n')) {
    y += dy;
    height -= dy;
  }
  if (handle.includes('s')) height += dy;
  if (width < min) {
    if (handle.includes('w')) x = start.x + start.width - min;
    width = min;
  }
  if (height < min) {
    if (handle.includes('n')) y = start.y + start.height - min;
    height = min;
  }
  return { x, y, width, height };
}

export function movedEnough(dx: number, dy: number): boolean {
  return Math.abs(dx) + Math.abs(dy) > DRAG_THRESHOLD;
}

// The axis under the pointer, for the tip: near the bottom edge the
// horizontal axis, else near the left edge the vertical one.
export function axisTip(type: string, localX: number, localY: number, height: number): string | null {
  const horizontalAxis = type === 'bar' ? 'Value axis' : 'Category axis';
  const verticalAxis = type === 'bar' ? 'Category axis' : 'Value axis';
  if (localY >= height - 28) return horizontalAxis;
  if (localX <= 36) return verticalAxis;
  return null;
}
