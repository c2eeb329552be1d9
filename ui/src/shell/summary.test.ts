import { describe, expect, it } from 'vitest';
import { selectionSummary, summaryNumber, summaryText } from './summary';

describe('selectionSummary', () => {
  it('counts values, sums numbers and skips empties and errors', () => {
    const s = selectionSummary([1, 'x', 2, null, '', { error: '#DIV/0!' }, true]);
    expect(s).toEqual({ sum: 3, average: 1.5, count: 4, numeric: 2 });
    expect(summaryText(s)).toBe('Sum 3  Average 1.50  Count 4');
  });

  it('reads Sum 3, Average 1.50, Count 3 over 1, x and 2', () => {
    expect(summaryText(selectionSummary([1, 'x', 2]))).toBe('Sum 3  Average 1.50  Count 3');
  });

  it('shows only the count without numbers, and nothing without values', () => {
    expect(summaryText(selectionSummary(['a', 'b']))).toBe('Count 2');
    expect(summaryText(selectionSummary([null, '']))).toBe('');
    expect(selectionSummary([]).average).toBe(0);
  });

  it.each([
    [12.5, '12.50'],
    [3, '3'],
    [2.999, '3'],
    [-0.126, '-0.13'],
    [1 / 3, '0.33'],
    [Infinity, ''],
    [NaN, ''],
  ])('shows %s as %j', (n, text) => {
    expect(summaryNumber(n)).toBe(text);
  });
});
