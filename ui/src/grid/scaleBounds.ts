// The smallest and largest number among a colour scale's cells: taken over
// the whole scaled range, so a cell's colour does not change as rows scroll
// in and out of view.
import type { JsonValue } from '../engine/document';

export interface ScaleBounds {
  min: number;
  max: number;
}

export function numericBounds(values: Iterable<JsonValue>): ScaleBounds | null {
  let min = Infinity;
  let max = -Infinity;
  for (const v of values) {
    if (typeof v !== 'number' || !Number.isFinite(v)) continue;
    if (v < min) min = v;
    if (v > max) max = v;
  }
  return min <= max ? { min, max } : null;
}
