// The status bar's summary of the selected cells: how many hold a value, and
// the sum and average of the numbers among them.
import type { JsonValue } from '../engine/document';

export interface SelectionSummary {
  sum: number;
  average: number;
  count: number;
  numeric: number;
}

function isErrorValue(v: JsonValue): boolean {
  return typeof v === 'object' && v !== null && 'error' in v;
}

// Every selected cell's value once; empty cells, empty text and error values
// are left out of the count.
export function selectionSummary(values: Iterable<JsonValue>): SelectionSummary {
  let sum = 0;
  let count = 0;
  let numeric = 0;
  for (const v of values) {
    if (v === null || v === undefined || v === '' || isErrorValue(v)) continue;
    count++;
    if (typeof v === 'number' && Number.isFinite(v)) {
      sum += v;
      numeric++;
    }
  }
  return { sum, average: numeric ? sum / numeric : 0, count, numeric };
}

// Rounded to two decimals: a whole number without decimals, anything else
// with exactly two; nothing for a non-finite number.
export function summaryNumber(n: number): string {
  if (!Number.isFinite(n)) return '';
  const rounded = Math.round(n * 100) / 100;
  if (Number.isInteger(rounded)) return String(rounded);
  return rounded.toFixed(2);
}

export function summaryText(s: SelectionSummary): string {
  if (s.count <= 0) return '';
  let out = '';
  if (s.numeric > 0) out += `Sum ${summaryNumber(s.sum)}  Average ${summaryNumber(s.average)}  `;
  return out + `Count ${s.count}`;
}
