import { describe, expect, it } from 'vitest';
import {
  autoScrollStep,
  buildOffsets,
  cellTextColor,
  lineAlignment,
  colWidthToPx,
  drawnIndices,
  editorColors,
  luminance,
  overflowExtent,
  pointsToPx,
  pxToColWidth,
  scaleColor,
  visibleWindow,
} from './layout';

describe('sizes', () => {
  it.each([
    [10, 70],
    [8.43, 59],
    [0, 0],
  ])('a column of %f characters is %i px', (w, px) => expect(colWidthToPx(w)).toBe(px));

  it('15 points are 20 px', () => expect(pointsToPx(15)).toBe(20));

  it('a column dragged to almost nothing keeps 0.1 characters', () => {
    expect(pxToColWidth(1)).toBeCloseTo(0.1, 5);
    expect(pxToColWidth(70)).toBeCloseTo((10 * 256 - 18) / 256, 5);
  });

  it('eight default columns are 8 × 70 px wide', () => {
    const off = buildOffsets(8, () => colWidthToPx(10));
    expect(off[8]).toBe(560);
  });
});

describe('visible window', () => {
  const off = buildOffsets(100000, () => 20);

  it('draws the visible rows plus four on each side', () => {
    const w = visibleWindow(off, 2000, 600);
    expect(w.first).toBe(101);
    expect(w.last).toBe(131);
    expect(w.from).toBe(97);
    expect(w.to).toBe(135);
  });

  it('clamps at both ends', () => {
    expect(visibleWindow(off, 0, 600).from).toBe(1);
    const end = visibleWindow(off, 20 * 100000, 600);
    expect(end.first).toBe(100000);
    expect(end.to).toBe(100000);
  });

  it('skips hidden (zero-size) rows at the scroll position', () => {
    const hidden = buildOffsets(10, (i) => (i <= 3 ? 0 : 20));
    expect(visibleWindow(hidden, 0, 30).first).toBe(4);
  });

  it('puts the frozen indices in front, each once', () => {
    expect(drawnIndices({ first: 50, last: 60, from: 46, to: 64 }, 2, 100).slice(0, 4)).toEqual([
      1, 2, 46, 47,
    ]);
    expect(drawnIndices({ first: 1, last: 5, from: 1, to: 9 }, 3, 100)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9]);
  });
});

describe('overflow', () => {
  const base = {
    fontPt: 11,
    zoom: 1,
    width: 70,
    col: 1,
    direction: 'right' as const,
    maxCol: 10,
    widthOf: () => 70,
  };

  it('a long label in A1 with B1 empty and C1 filled overflows into B1 only', () => {
    const extra = overflowExtent({ ...base, chars: 60, hasContent: (c) => c === 3 });
    expect(extra).toBe(70);
  });

  it('short text does not overflow', () => {
    expect(overflowExtent({ ...base, chars: 3, hasContent: () => false })).toBe(0);
  });

  it('stops once the text fits', () => {
    // 20 chars ≈ 20 × 14.67 × 0.62 + 10 ≈ 191.9 px: needs two neighbours.
    expect(overflowExtent({ ...base, chars: 20, hasContent: () => false })).toBe(140);
  });
});

describe('colours', () => {
  it.each([
    [['#F8696B', '#FFEB84', '#63BE7B'], '#FFEB84'],
    [['#F8696B', '#63BE7B'], '#63BE7B'],
  ])('a single value under %j is drawn in %s', (colors, expected) => {
    expect(
      scaleColor({ kind: colors.length === 3 ? '3' : '2', colors, r1: 1, c1: 1, r2: 1, c2: 1 }, 5, 5, 5),
    ).toBe(expected);
  });

  it('interpolates per channel', () => {
    const s = { kind: '2' as const, colors: ['#000000', '#FFFFFF'], r1: 1, c1: 1, r2: 1, c2: 1 };
    expect(scaleColor(s, 5, 0, 10)).toBe('#808080');
    expect(scaleColor(s, 20, 0, 10)).toBe('#FFFFFF');
  });

  it('reads colour texts', () => {
    expect(luminance('#FFFFFF')).toBeCloseTo(1);
    expect(luminance('fff')).toBeCloseTo(1);
    expect(luminance('FF000000')).toBeCloseTo(0);
    expect(luminance('rgb(0, 0, 0)')).toBeCloseTo(0);
    expect(luminance('nonsense')).toBe(1);
  });

  it('keeps the editor legible', () => {
    expect(editorColors('#FFFFFF', '#FFFFFF', false)).toEqual({ fg: '#111111', bg: '#FFFFFF' });
    expect(editorColors('#1F2937', '#1F2937', false)).toEqual({ fg: '#FFFFFF', bg: '#1F2937' });
    expect(editorColors(null, '#000000', true).fg).toBe('#111111');
    expect(editorColors('#202020', '#000000', true)).toEqual({ fg: '#f3ebe0', bg: '#202020' });
  });
});

describe('cellTextColor', () => {
  it.each([
    // [font colour, dark, theme dark 1, drawn colour]
    [null, true, '#000000', 'var(--grid-header-text)'],
    ['', true, '#000000', 'var(--grid-header-text)'],
    ['#000', true, '#000000', 'var(--grid-header-text)'],
    ['#000000', true, '#000000', 'var(--grid-header-text)'],
    ['000000', true, '#000000', 'var(--grid-header-text)'],
    ['000', true, '#000000', 'var(--grid-header-text)'],
    ['#1f497d', true, '#1F497D', 'var(--grid-header-text)'],
    ['1F497D', true, '#1F497D', 'var(--grid-header-text)'],
    ['#FF0000', true, '#1F497D', '#FF0000'],
    ['#000000', true, '#1F497D', 'var(--grid-header-text)'],
    ['#1F497D', true, '', '#1F497D'],
    ['#000000', false, '#000000', '#000000'],
    [null, false, '#000000', '#000000'],
    ['FF0000', false, '#000000', '#FF0000'],
    ['#1F497D', false, '#1F497D', '#1F497D'],
  ])('%s (dark %s, theme %s) is drawn as %s', (font, dark, dk1, expected) => {
    expect(cellTextColor(font, dark, dk1)).toBe(expected);
  });
});

describe('lineAlignment', () => {
  it.each([
    ['right', 'flex-end'],
    ['center', 'center'],
    ['left', 'flex-start'],
    ['general', 'flex-start'],
  ])('%s text sits at %s', (align, expected) => {
    expect(lineAlignment(align)).toBe(expected);
  });
});

describe('autoScrollStep', () => {
  it.each([
    ['inside', 150, 100, 500, 0],
    ['on the start edge', 100, 100, 500, 0],
    ['just past the end', 501, 100, 500, 4],
    ['far past the end', 700, 100, 500, 48],
    ['before the start', 60, 100, 500, -20],
  ])('%s', (_what, pointer, start, end, step) => {
    expect(autoScrollStep(pointer, start, end)).toBe(step);
  });
});
