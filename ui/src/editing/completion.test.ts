import { describe, expect, it } from 'vitest';
import { acceptFunction, pointedRefText, tokenAt } from './completion';
import { cellKey } from '../grid/selection';

describe('completion token', () => {
  it.each([
    ['=SU', 3, 'SU', 1],
    ['=SUM(A', 6, 'A', 5],
    ['=IF(SU)', 6, 'SU', 4],
    ['=A1+LOG10', 9, 'LOG10', 4],
  ])('%s at %i is %s', (text, caret, token, start) => {
    expect(tokenAt(text, caret)).toEqual({ token, start, end: caret });
  });

  it.each([
    ['SU', 2],
    ['="SU', 4],
    ["='SU", 4],
    ['=1+', 3],
    ['=12', 3],
  ])('%s offers nothing', (text, caret) => expect(tokenAt(text, caret)).toBeNull());

  it('accepting replaces the token and puts the caret after "("', () => {
    expect(acceptFunction('=SU', 'SUM', 1, 3)).toEqual({ text: '=SUM(', caret: 5 });
    expect(acceptFunction('=IF(SU)', 'SUM', 4, 6)).toEqual({ text: '=IF(SUM()', caret: 8 });
  });
});

describe('pointing', () => {
  it('dragging from C5 to A2 inserts A2:C5', () => {
    expect(pointedRefText({ row: 5, col: 3 }, { row: 2, col: 1 }, cellKey)).toBe('A2:C5');
    expect(pointedRefText({ row: 4, col: 2 }, { row: 4, col: 2 }, cellKey)).toBe('B4');
  });
});
