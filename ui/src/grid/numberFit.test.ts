import { describe, expect, it } from 'vitest';
import { fitNumber, generalCandidates } from './numberFit';

// Every character 7 px wide: room is counted in characters.
const mono = (s: string) => s.length * 7;
const fit = (text: string, value: number, general: boolean, chars: number) =>
  fitNumber({ text, value, general, room: chars * 7, measure: mono });

describe('numbers that do not fit their cell', () => {
  it.each([
    // text, value, General, room in characters, shown
    ['$120,000', 120000, false, 8, '$120,000'],
    ['$120,000', 120000, false, 6, '######'],
    ['20.00%', 0.2, false, 5, '#####'],
    ['2026-12-13', 46369, false, 4, '####'],
    ['$1', 1, false, 0, ''],
    ['123456.789', 123456.789, true, 10, '123456.789'],
    ['123456.789', 123456.789, true, 8, '123456.8'],
    ['123456.789', 123456.789, true, 6, '123457'],
    ['123456.789', 123456.789, true, 5, '1E+05'],
    ['123456.789', 123456.789, true, 4, '####'],
    ['0.123456789', 0.123456789, true, 6, '0.1235'],
    ['123456789012', 123456789012, true, 9, '1.235E+11'],
    ['123456789012', 123456789012, true, 7, '1.2E+11'],
    ['-123456789012', -123456789012, true, 8, '-1.2E+11'],
    ['1.2345E-05', 0.000012345, true, 7, '1.2E-05'],
    ['0.5', 0.5, true, 1, '#'],
  ])('%s (%s, General %s) in %i characters shows %s', (text, value, general, chars, shown) =>
    expect(fit(text, value, general, chars)).toBe(shown),
  );

  it('a shortened General number never reads as zero or as another number', () => {
    for (const value of [0.000012345, 98765.4321, -0.5, 1e20, 3]) {
      for (const s of generalCandidates(value)) {
        expect(Number(s)).not.toBe(0);
        expect(Math.abs(Number(s) - value) / Math.abs(value)).toBeLessThan(0.5);
      }
    }
  });
});
