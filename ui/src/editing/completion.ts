// The function-name token at the caret, and what accepting a name makes of it.

export interface FnToken {
  token: string;
  start: number;
  end: number;
}

const isLetter = (ch: string) => /\p{L}/u.test(ch);
const isLetterOrDigit = (ch: string) => /[\p{L}\p{N}]/u.test(ch);

export function tokenAt(text: string, caret: number): FnToken | null {
  if (!text.startsWith('=')) return null;
  const before = text.slice(0, caret);
  let start = before.length;
  while (start > 0 && isLetterOrDigit(before[start - 1])) start--;
  // The run must start with a letter: skip leading digits.
  while (start < before.length && !isLetter(before[start])) start++;
  if (start >= before.length) return null;
  const prev = before[start - 1];
  if (prev === '"' || prev === "'") return null;
  return { token: before.slice(start), start, end: before.length };
}

export function acceptFunction(
  text: string,
  name: string,
  start: number,
  end: number,
): { text: string; caret: number } {
  const next = text.slice(0, start) + name + '(' + text.slice(end);
  return { text: next, caret: start + name.length + 1 };
}

export interface RefColor {
  fg: string;
  border: string;
  tint: string;
}

const LIGHT: RefColor[] = [
  { fg: '#1B4D8F', border: '#2B6CB0', tint: 'rgba(43, 108, 176, 0.16)' },
  { fg: '#8A4B08', border: '#C05621', tint: 'rgba(192, 86, 33, 0.16)' },
  { fg: '#276749', border: '#2F855A', tint: 'rgba(47, 133, 90, 0.16)' },
  { fg: '#6B21A8', border: '#6B46C1', tint: 'rgba(107, 70, 193, 0.16)' },
  { fg: '#9B1C1C', border: '#C53030', tint: 'rgba(197, 48, 48, 0.16)' },
  { fg: '#0E566C', border: '#2C7A7B', tint: 'rgba(44, 122, 123, 0.16)' },
];
const DARK: RefColor[] = [
  { fg: '#8CB8FF', border: '#7EB6FF', tint: 'rgba(126, 182, 255, 0.22)' },
  { fg: '#F0B27A', border: '#E09A5A', tint: 'rgba(224, 154, 90, 0.22)' },
  { fg: '#8FDBB0', border: '#68D391', tint: 'rgba(104, 211, 145, 0.22)' },
  { fg: '#D6BCFA', border: '#B794F4', tint: 'rgba(183, 148, 244, 0.22)' },
  { fg: '#FEB2B2', border: '#FC8181', tint: 'rgba(252, 129, 129, 0.22)' },
  { fg: '#9DECF9', border: '#76E4F7', tint: 'rgba(118, 228, 247, 0.22)' },
];
const EXTERNAL_LIGHT: RefColor = { fg: '#103770', border: '#FF6E05', tint: 'rgba(255, 110, 5, 0.16)' };
const EXTERNAL_DARK: RefColor = { fg: '#FFB070', border: '#FF6E05', tint: 'rgba(255, 110, 5, 0.22)' };

export function refColor(position: number, external: boolean, dark = false): RefColor {
  if (external) return dark ? EXTERNAL_DARK : EXTERNAL_LIGHT;
  return (dark ? DARK : LIGHT)[position % 6];
}

// The reference text of a pointing drag: top-left first, relative, no sheet.
export function pointedRefText(
  a: { row: number; col: number },
  b: { row: number; col: number },
  key: (row: number, col: number) => string,
): string {
  const r1 = Math.min(a.row, b.row);
  const r2 = Math.max(a.row, b.row);
  const c1 = Math.min(a.col, b.col);
  const c2 = Math.max(a.col, b.col);
  return r1 === r2 && c1 === c2 ? key(r1, c1) : `${key(r1, c1)}:${key(r2, c2)}`;
}
