// Layout walks of the grid: sizes in pixels, cumulative offsets, the visible
// window, text overflow, the colour scale and legible editor colours.

export const ROW_HEADER_WIDTH = 46;
export const COL_HEADER_HEIGHT = 24;
export const OVERSCAN = 4;

export function colWidthToPx(width: number): number {
  return Math.floor(((256 * width + 18) / 256) * 7);
}

export function pointsToPx(points: number): number {
  return Math.round((points * 96) / 72);
}

export function pxToColWidth(px: number): number {
  return Math.max(0.1, ((px / 7) * 256 - 18) / 256);
}

export function pxToPoints(px: number): number {
  return (px * 72) / 96;
}

// offsets[0] = 0, offsets[i] = end of index i (1-based); total = offsets[count].
export function buildOffsets(count: number, sizeOf: (index: number) => number): Float64Array {
  const offsets = new Float64Array(count + 1);
  for (let i = 1; i <= count; i++) offsets[i] = offsets[i - 1] + sizeOf(i);
  return offsets;
}

// Smallest i in [lo, hi] with pred(i) true, hi + 1 when none (pred monotone).
function firstTrue(lo: number, hi: number, pred: (i: number) => boolean): number {
  let a = lo;
  let b = hi + 1;
  while (a < b) {
    const m = (a + b) >> 1;
    if (pred(m)) b = m;
    else a = m + 1;
  }
  return a;
}

export interface AxisWindow {
  first: number;
  last: number;
  from: number;
  to: number;
}

export function visibleWindow(
  offsets: Float64Array,
  scroll: number,
  visible: number,
  overscan = OVERSCAN,
): AxisWindow {
  const count = offsets.length - 1;
  if (count < 1) return { first: 1, last: 0, from: 1, to: 0 };
  const first = Math.min(
    count,
    firstTrue(1, count, (i) => offsets[i] > scroll),
  );
  const end = scroll + Math.max(visible, 1);
  const last = Math.min(
    count,
    firstTrue(first, count, (i) => offsets[i - 1] >= end),
  );
  return { first, last, from: Math.max(1, first - overscan), to: Math.min(count, last + overscan) };
}

// The indices to draw: frozen ones first, then the window, each once.
export function drawnIndices(win: AxisWindow, frozen: number, count: number): number[] {
  const out: number[] = [];
  for (let i = 1; i <= Math.min(frozen, count); i++) out.push(i);
  for (let i = Math.max(win.from, frozen + 1); i <= win.to; i++) out.push(i);
  return out;
}

// Extra pixels of an overflowing text beyond its cell, or 0.
export function overflowExtent(opts: {
  chars: number;
  fontPt: number;
  zoom: number;
  width: number;
  col: number;
  direction: 'left' | 'right';
  maxCol: number;
  widthOf: (col: number) => number;
  hasContent: (col: number) => boolean;
}): number {
  const estimate = opts.chars * ((opts.fontPt * opts.zoom * 96) / 72) * 0.62 + 10;
  if (estimate <= opts.width + 1) return 0;
  const step = opts.direction === 'left' ? -1 : 1;
  let covered = opts.width;
  for (let c = opts.col + step; c >= 1 && c <= opts.maxCol; c += step) {
    if (opts.hasContent(c)) break;
    covered += opts.widthOf(c);
    if (covered >= estimate) break;
  }
  return covered - opts.width;
}

export interface ColorScale {
  kind: '2' | '3';
  colors: string[];
  r1: number;
  c1: number;
  r2: number;
  c2: number;
}

function hexChannels(hex: string): [number, number, number] {
  const h = hex.replace('#', '');
  return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16)) as [number, number, number];
}

function mix(a: string, b: string, t: number): string {
  const x = hexChannels(a);
  const y = hexChannels(b);
  return (
    '#' +
    x
      .map((v, i) =>
        Math.round(v + (y[i] - v) * t)
          .toString(16)
          .toUpperCase()
          .padStart(2, '0'),
      )
      .join('')
  );
}

export function scaleColor(scale: ColorScale, value: number, min: number, max: number): string {
  const colors = scale.colors;
  if (min === max) return colors[Math.floor(colors.length / 2)];
  const t = Math.max(0, Math.min(1, (value - min) / (max - min)));
  if (colors.length < 3) return mix(colors[0], colors[1], t);
  return t <= 0.5 ? mix(colors[0], colors[1], 2 * t) : mix(colors[1], colors[2], 2 * (t - 0.5));
}

// "#RRGGBB" and friends as channels; null when the text is not a colour.
export function parseColor(text: string | null | undefined): [number, number, number] | null {
  if (!text) return null;
  const s = text.trim();
  if (s.toLowerCase().startsWith('rgb')) {
    const m = s.match(/(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)/);
    return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
  }
  let h = s.startsWith('#') ? s.slice(1) : s;
  if (!/^[0-9a-fA-F]+$/.test(h)) return null;
  if (h.length === 3)
    h = h
      .split('')
      .map((c) => c + c)
      .join('');
  else if (h.length === 8) h = h.slice(2);
  if (h.length !== 6) return null;
  return hexChannels(h);
}

export function luminance(text: string | null | undefined): number {
  const rgb = parseColor(text);
  if (!rgb) return 1;
  const lin = rgb.map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
  });
  return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2];
}

export function contrastRatio(a: string, b: string): number {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

const AUTO_COLORS = new Set(['', '#000', '#000000', '000000', '000']);

export function isAutomaticColor(color: string | null | undefined, themeDark1?: string): boolean {
  if (!color) return true;
  const c = color.trim().toUpperCase();
  if (AUTO_COLORS.has(c)) return true;
  // The theme colour may be written with or without its "#".
  const bare = (t: string) => t.trim().toUpperCase().replace(/^#/, '');
  return !!themeDark1 && bare(themeDark1) !== '' && bare(c) === bare(themeDark1);
}

// The colour a cell's text is drawn in. Dark mode turns automatic black into
// the header text colour so that it stays readable on the dark grid.
export function cellTextColor(
  fontColor: string | null | undefined,
  dark: boolean,
  themeDark1?: string,
): string {
  if (dark && isAutomaticColor(fontColor, themeDark1)) return 'var(--grid-header-text)';
  const c = fontColor || '#000000';
  return c.startsWith('#') || c.startsWith('rgb') ? c : `#${c}`;
}

// Where an unwrapped line sits across its cell (and any overflow). Text
// wider than that space must run out of the far side from its alignment:
// right-aligned text keeps its end in view and is cut on the left, centred
// text is cut evenly on both sides, left-aligned text is cut on the right.
export function lineAlignment(hAlign: string): 'flex-start' | 'center' | 'flex-end' {
  if (hAlign === 'right') return 'flex-end';
  if (hAlign === 'center') return 'center';
  return 'flex-start';
}

export function editorColors(
  fill: string | null | undefined,
  fontColor: string | null | undefined,
  dark: boolean,
  themeDark1?: string,
): { fg: string; bg: string } {
  const bg = fill && luminance(fill) < 0.85 ? fill : '#FFFFFF';
  let fg: string;
  if (dark && isAutomaticColor(fontColor, themeDark1)) fg = '#f3ebe0';
  else fg = fontColor || '#111111';
  if (contrastRatio(fg, bg) < 4.5) fg = luminance(bg) > 0.55 ? '#111111' : '#FFFFFF';
  return { fg, bg };
}

// How far a drag scrolls the grid per tick along one axis: nothing while the
// pointer is between the edges, otherwise towards the pointer, faster the
// further out it is (at most 48 px a tick).
export function autoScrollStep(pointer: number, start: number, end: number): number {
  if (pointer < start) return -Math.min(48, Math.max(4, Math.round((start - pointer) / 2)));
  if (pointer > end) return Math.min(48, Math.max(4, Math.round((pointer - end) / 2)));
  return 0;
}
