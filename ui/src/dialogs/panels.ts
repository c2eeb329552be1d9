// The feature dialogs the shell can show, one at a time, as data: which one
// is open and what it was opened with.
import type { RangeRect } from '../grid/selection';

export type Panel =
  | { kind: 'find' }
  | { kind: 'templates' }
  | { kind: 'csv'; file?: { name: string; text: string } }
  | { kind: 'tips' }
  | { kind: 'about' }
  | { kind: 'validation'; range: RangeRect; source: string }
  | { kind: 'pivot'; range: RangeRect }
  | { kind: 'page-setup' }
  | { kind: 'edit-links' };
