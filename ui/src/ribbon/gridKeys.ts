// Keyboard handling of a swatch grid: arrows move through the rows and
// columns, Enter or Space chooses, Escape and Tab close.
import { listKey } from '../appearance/listKeys';
import type { ListKeyResult } from '../appearance/listKeys';

export function gridKey(key: string, index: number, count: number, columns: number): ListKeyResult {
  if (count === 0) return listKey(key, index, count);
  const clampTo = (i: number) => Math.min(count - 1, Math.max(0, i));
  switch (key) {
    case 'ArrowRight':
      return { kind: 'move', index: (index + 1) % count };
    case 'ArrowLeft':
      return { kind: 'move', index: (index - 1 + count) % count };
    case 'ArrowDown':
      return { kind: 'move', index: index + columns < count ? index + columns : index % columns };
    case 'ArrowUp': {
      if (index - columns >= 0) return { kind: 'move', index: index - columns };
      // From the first row to the same column of the last row.
      const lastRow = Math.floor((count - 1) / columns) * columns;
      return { kind: 'move', index: clampTo(lastRow + index) };
    }
    default:
      // Home, End, Enter, Space, Escape and Tab act as in a list.
      return listKey(key, index, count);
  }
}
