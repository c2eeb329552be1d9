// The window's keyboard map: which command or move a key press means. Pure:
// the shell's one keydown handler asks here and carries the answer out.
import { clamp } from '../grid/selection';
import type { CellPos } from '../grid/selection';
import { dataEdge } from '../grid/dataEdge';

export interface KeyInput {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export interface KeyContext {
  // A text input, text area or drop-down has the focus (the cell editor too).
  textField: boolean;
  editing: boolean;
  hasSheet: boolean;
}

export type Move =
  | { type: 'step'; dr: number; dc: number }
  | { type: 'edge'; dr: number; dc: number }
  | { type: 'page'; dr: number }
  | { type: 'home' }
  | { type: 'origin' }
  | { type: 'content-end' };

export type KeyAction =
  | { kind: 'command'; id: string }
  | { kind: 'move'; move: Move; extend: boolean }
  | { kind: 'tab'; dc: number }
  | { kind: 'edit'; text?: string }
  // Taken and cancelled without doing anything, so that neither the page nor
  // the native menu's accelerator acts on it.
  | { kind: 'swallow' };

// Always, even while typing in a field. Save As, Find and Replace and New
// Window are the native menu's accelerators that the page answers itself.
const ALWAYS: [key: string, shift: boolean | null, id: string][] = [
  ['s', false, 'save'],
  ['s', true, 'save-as'],
  ['z', false, 'undo'],
  ['z', true, 'redo'],
  ['y', null, 'redo'],
  ['f', null, 'find'],
  ['h', null, 'replace'],
  ['g', null, 'goto'],
  ['p', null, 'page-setup'],
  ['n', false, 'new'],
  ['n', true, 'new-window'],
  ['o', null, 'open'],
  ['=', null, 'zoom-in'],
  ['+', null, 'zoom-in'],
  ['-', null, 'zoom-out'],
  ['_', null, 'zoom-out'],
  ['0', null, 'zoom-reset'],
];

const FORMAT_KEYS: Record<string, string> = { b: 'bold', i: 'italic', u: 'underline' };
const CLIPBOARD_KEYS: Record<string, string> = { c: 'copy', x: 'cut', v: 'paste' };

const ARROWS: Record<string, [number, number]> = {
  ArrowUp: [-1, 0],
  ArrowDown: [1, 0],
  ArrowLeft: [0, -1],
  ArrowRight: [0, 1],
};

export const PAGE_ROWS = 20;

export function keyAction(e: KeyInput, ctx: KeyContext): KeyAction | null {
  const ctrl = e.ctrlKey || e.metaKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (ctrl && !e.altKey) {
    for (const [k, shift, id] of ALWAYS) {
      if (k === key && (shift === null || shift === e.shiftKey)) return { kind: 'command', id };
    }
  }
  if (key === ' ' && !ctx.textField && !ctx.editing) {
    if (ctrl) return { kind: 'command', id: 'select-columns' };
    if (e.shiftKey) return { kind: 'command', id: 'select-rows' };
  }
  if (!ctx.hasSheet) return null;
  if (ctrl && !e.altKey && key in FORMAT_KEYS) {
    // In a field the key does nothing, but it must not reach the menu either.
    return ctx.textField ? { kind: 'swallow' } : { kind: 'command', id: FORMAT_KEYS[key] };
  }
  if (ctx.textField) return null;
  if (ctrl && !e.altKey && key in CLIPBOARD_KEYS) return { kind: 'command', id: CLIPBOARD_KEYS[key] };
  if (ctx.editing) return null;
  const extend = e.shiftKey;
  if (key in ARROWS) {
    const [dr, dc] = ARROWS[key];
    return { kind: 'move', move: ctrl ? { type: 'edge', dr, dc } : { type: 'step', dr, dc }, extend };
  }
  switch (key) {
    case 'PageDown':
      return { kind: 'move', move: { type: 'page', dr: PAGE_ROWS }, extend };
    case 'PageUp':
      return { kind: 'move', move: { type: 'page', dr: -PAGE_ROWS }, extend };
    case 'Home':
      return { kind: 'move', move: ctrl ? { type: 'origin' } : { type: 'home' }, extend };
    case 'End':
      return { kind: 'move', move: ctrl ? { type: 'content-end' } : { type: 'edge', dr: 0, dc: 1 }, extend };
    case 'Tab':
      return { kind: 'tab', dc: e.shiftKey ? -1 : 1 };
    case 'Enter':
    case 'F2':
      return { kind: 'edit' };
    case 'Delete':
    case 'Backspace':
      return { kind: 'command', id: 'clear-contents' };
  }
  if (e.key.length === 1 && !ctrl && !e.altKey) return { kind: 'edit', text: e.key };
  return null;
}

export interface MoveSheet {
  maxRow: number;
  maxCol: number;
  hasContent(row: number, col: number): boolean;
  // The bottom-right corner of the content around a cell.
  contentEnd(from: CellPos): CellPos;
}

export function moveTarget(move: Move, from: CellPos, sheet: MoveSheet): CellPos {
  const fit = (row: number, col: number) => ({
    row: clamp(row, 1, sheet.maxRow),
    col: clamp(col, 1, sheet.maxCol),
  });
  switch (move.type) {
    case 'step':
      return fit(from.row + move.dr, from.col + move.dc);
    case 'edge':
      return dataEdge(
        from,
        move.dr,
        move.dc,
        { maxRow: sheet.maxRow, maxCol: sheet.maxCol },
        sheet.hasContent,
      );
    case 'page':
      return fit(from.row + move.dr, from.col);
    case 'home':
      return fit(from.row, 1);
    case 'origin':
      return { row: 1, col: 1 };
    case 'content-end': {
      const end = sheet.contentEnd(from);
      return fit(end.row, end.col);
    }
  }
}
