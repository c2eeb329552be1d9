import { describe, expect, it } from 'vitest';
import { numericBounds } from './scaleBounds';

describe('numericBounds', () => {
  it.each([
    [[3, 1, 2], { min: 1, max: 3 }],
    [[5, 'text', null, true, { error: '#DIV/0!' }, -2], { min: -2, max: 5 }],
    [[7], { min: 7, max: 7 }],
    [['a', null], null],
    [[], null],
  ])('%j', (values, expected) => {
    expect(numericBounds(values as never)).toEqual(expected);
  });
});
