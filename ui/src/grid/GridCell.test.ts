import { describe, expect, it } from 'vitest';
import { cellFontFamily } from './GridCell';
import { DEFAULT_STYLE } from './GridRow';

describe('cell font family', () => {
  it.each([
    ['Calibri', '"Calibri", "Carlito", Verdana, sans-serif'],
    ['Times New Roman', '"Times New Roman", "Liberation Serif", Verdana, sans-serif'],
    ['Georgia', '"Georgia", Verdana, sans-serif'],
  ])('%s falls back to a face of the same widths where there is one', (fontName, family) =>
    expect(cellFontFamily({ ...DEFAULT_STYLE, fontName })).toBe(family),
  );
});
