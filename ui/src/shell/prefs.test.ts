import { describe, expect, it } from 'vitest';
import {
  fileNameOf,
  initialSheetIndex,
  loadStatus,
  parseWindowRecord,
  parseZoom,
  proposedSaveName,
  saveFilters,
  windowTitle,
} from './prefs';

describe('stored preferences', () => {
  it.each([
    ['1.25', 1.25],
    ['{"zoom":0.5}', 0.5],
    ['0', null],
    ['"big"', null],
    ['{', null],
    [null, null],
  ])('zoom %s reads as %s', (text, zoom) => expect(parseZoom(text)).toBe(zoom));

  it('ignores a window record below 400 by 300', () => {
    expect(parseWindowRecord('{"width":390,"height":700}')).toBeNull();
    expect(parseWindowRecord('{"width":800,"height":299}')).toBeNull();
    expect(parseWindowRecord('{"width":800,"height":600,"x":10}')).toEqual({ width: 800, height: 600 });
    expect(parseWindowRecord('{"width":800,"height":600,"x":10,"y":20}')).toEqual({
      width: 800,
      height: 600,
      x: 10,
      y: 20,
    });
  });
});

describe('document naming', () => {
  it('proposes .xlsx for an .xls workbook and orders the filters by macros', () => {
    expect(proposedSaveName('Report.xls')).toBe('Report.xlsx');
    expect(proposedSaveName('Report.XLS')).toBe('Report.xlsx');
    expect(saveFilters('Book.xlsm')[0].name).toBe('Excel Macro-Enabled');
    expect(saveFilters('Book.xlsx')[0].name).toBe('Excel');
  });

  it('names files and windows', () => {
    expect(fileNameOf('C:\\Data\\Fees.xlsx')).toBe('Fees.xlsx');
    expect(fileNameOf('/home/a/b.xlsm')).toBe('b.xlsm');
    expect(windowTitle('  ')).toBe('Untitled - Ledgerloft');
    expect(windowTitle('Fees.xlsx')).toBe('Fees.xlsx - Ledgerloft');
  });

  it.each([
    [['Dashboard', 'Jan'], 0, 1],
    [['January', 'Sales Dashboard'], 0, 1],
    [['A', 'B'], 1, 1],
  ])('sheets %j open on %i', (names, active, expected) =>
    expect(initialSheetIndex(names, active)).toBe(expected),
  );

  it('reports a load', () => {
    expect(loadStatus(3, 1234, 99.5, 0)).toBe('3 sheets · 1,234 formulas · 99.5% match cached values');
    expect(loadStatus(1, 0, 100, 1)).toBe(
      '1 sheets · 0 formulas · 100% match cached values · links to 1 file',
    );
    expect(loadStatus(1, 0, 100, 2)).toMatch(/links to 2 files$/);
  });
});
