import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CellExtrasJson, CellWindowJson, DocumentClient } from '../engine/document';
import { sheetLayout } from '../engine/testLayout';
import { GridView } from './GridView';
import { DEFAULT_STYLE } from './GridRow';
import { dataBarBackground, iconColor, iconCount, iconLook } from './cfIcons';
import { selectCell } from './selection';

afterEach(cleanup);

// A window answer with conditional-format extras, as the engine gives it.
function docWith(cells: { r: number; c: number; t: string; v: number; x?: CellExtrasJson }[]): DocumentClient {
  return {
    cells(_sheet: number, range: string): CellWindowJson {
      return {
        range,
        cells: cells.map((c) => ({ ...c, s: 0 })),
        styles: [DEFAULT_STYLE],
        columnStyles: [],
        rowStyles: [],
        choices: [],
      };
    },
    hints: () => [],
    scan: () => [],
  } as unknown as DocumentClient;
}

function grid(doc: DocumentClient, themeMode: 'light' | 'dark') {
  return render(
    <GridView
      doc={doc}
      sheetIndex={0}
      layout={sheetLayout()}
      version={1}
      selected={selectCell(5, 5)}
      editing={false}
      editValue=""
      caret={0}
      zoom={1}
      formulaPointing={false}
      refs={[]}
      themeMode={themeMode}
      onSelect={vi.fn()}
      onStartEdit={vi.fn()}
      onEditChange={vi.fn()}
      onCommitEdit={vi.fn()}
      onCancelEdit={vi.fn()}
      onAcceptFunction={vi.fn()}
      onInsertRef={vi.fn()}
      onResizeColumns={vi.fn()}
      onResizeRows={vi.fn()}
      onAutoFitColumns={vi.fn()}
      onAutoFitRows={vi.fn()}
      onFill={vi.fn()}
    />,
  );
}

describe('conditional formats in the grid', () => {
  const cells = [
    { r: 1, c: 1, t: '50', v: 50, x: { bar: { length: 0.5, color: '#638EC6', gradient: true } } },
    { r: 2, c: 1, t: '90', v: 90, x: { icon: { set: '3Arrows', index: 2 } } },
    { r: 3, c: 1, t: '10', v: 10, x: { icon: { set: '5Rating', index: 1 }, hide: true } },
    { r: 4, c: 1, t: '70', v: 70, x: { bar: { length: 0.7, color: '#FF0000', gradient: false } } },
    { r: 5, c: 1, t: '7', v: 7 },
  ];

  it('draws bars behind the value and icons before it, and hides the value where the rule says', () => {
    grid(docWith(cells), 'light');
    const bar = screen.getByTestId('cf-bar-A1');
    expect(bar.style.width).toBe('calc(0.5 * (100% - 4px))');
    expect(bar.style.background).toContain('linear-gradient');
    // The bar comes before the text, so the value is drawn over it.
    const a1 = screen.getByTestId('cell-A1');
    expect(a1.firstElementChild).toBe(bar);
    expect(a1.textContent).toBe('50');
    expect(screen.getByTestId('cf-icon-A2').getAttribute('data-icon')).toBe('3Arrows:2');
    expect(screen.getByTestId('cell-A2').className).toContain('with-icon');
    expect(screen.getByTestId('cell-A2').textContent).toBe('90');
    expect(screen.getByTestId('cf-icon-A3').getAttribute('data-icon')).toBe('5Rating:1');
    expect(screen.getByTestId('cell-A3').textContent).toBe('');
    expect(screen.getByTestId('cf-bar-A4').style.background).toBe('rgb(255, 0, 0)');
    expect(screen.queryByTestId('cf-bar-A5')).toBeNull();
    expect(screen.queryByTestId('cf-icon-A5')).toBeNull();
    // Bars and icons are kept inside their cell; a plain value clips nothing
    // and, being a number that fits, does not clip its text either. An icon
    // takes room the fitting does not count.
    const clips = (key: string) => screen.getByTestId(`cell-${key}`).classList.contains('clips');
    const textFits = (key: string) =>
      screen.getByTestId(`cell-${key}`).querySelector('.cell-text')!.classList.contains('fits');
    expect(['A1', 'A2', 'A4', 'A5'].map(clips)).toEqual([true, true, true, false]);
    expect(['A1', 'A2', 'A5'].map(textFits)).toEqual([true, false, true]);
  });

  it('fades a gradient bar into the appearance', () => {
    grid(docWith(cells), 'dark');
    expect(screen.getByTestId('cf-bar-A1').style.background).not.toContain('255, 255, 255');
    expect(dataBarBackground('#638EC6', true, false)).toContain('#FFFFFF');
  });
});

describe('icon sets', () => {
  it('know their icons from the lowest up', () => {
    const rows: [string, number, string, string][] = [
      ['3Arrows', 0, 'arrow-down', '#E5484D'],
      ['3Arrows', 2, 'arrow-up', '#30A46C'],
      ['4Arrows', 1, 'arrow-down-right', '#F2B02C'],
      ['5Arrows', 2, 'arrow-right', '#F2B02C'],
      ['3ArrowsGray', 2, 'arrow-up', '#8C8C8C'],
      ['3TrafficLights1', 1, 'circle', '#F2B02C'],
      ['4TrafficLights', 0, 'circle', 'ink'],
      ['3Flags', 2, 'flag', '#30A46C'],
      ['3Signs', 0, 'diamond', '#E5484D'],
      ['3Symbols', 2, 'check', '#30A46C'],
      ['5Quarters', 4, 'quarters', 'ink'],
      ['unknown', 9, 'circle', '#30A46C'],
    ];
    for (const [set, index, shape, color] of rows) {
      const look = iconLook(set, index);
      expect([set, index, look.shape, look.color]).toEqual([set, index, shape, color]);
    }
    expect(iconLook('5Rating', 3).level).toBe(3);
    expect(iconLook('4Rating', 3).level).toBe(4);
    expect(iconCount('4Rating')).toBe(4);
    expect(iconColor(iconLook('4TrafficLights', 0), true)).not.toBe(iconColor(iconLook('4TrafficLights', 0), false));
  });
});
