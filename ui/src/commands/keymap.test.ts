import { describe, expect, it } from 'vitest';
import { keyAction, moveTarget } from './keymap';
import type { KeyAction, KeyContext, MoveSheet } from './keymap';

// "Ctrl+Shift+Z" → a key input.
function chord(text: string) {
  const parts = text === '+' ? ['+'] : text.split(/\+(?!$)/);
  const key = parts[parts.length - 1];
  const mods = new Set(parts.slice(0, -1));
  return {
    key: key === 'Space' ? ' ' : key,
    ctrlKey: mods.has('Ctrl'),
    metaKey: mods.has('Cmd'),
    shiftKey: mods.has('Shift'),
    altKey: mods.has('Alt'),
  };
}

const GRID: KeyContext = { textField: false, editing: false, hasSheet: true };
const TYPING: KeyContext = { textField: true, editing: true, hasSheet: true };
const FIELD: KeyContext = { textField: true, editing: false, hasSheet: true };
const EMPTY: KeyContext = { textField: false, editing: false, hasSheet: false };

const cmd = (id: string): KeyAction => ({ kind: 'command', id });

describe('keyAction', () => {
  it.each<[string, KeyContext, KeyAction | null]>([
    // always, also while typing
    ['Ctrl+S', TYPING, cmd('save')],
    ['Ctrl+s', EMPTY, cmd('save')],
    ['Cmd+S', GRID, cmd('save')],
    ['Ctrl+Shift+S', TYPING, cmd('save-as')],
    ['Ctrl+Z', TYPING, cmd('undo')],
    ['Ctrl+Shift+Z', GRID, cmd('redo')],
    ['Ctrl+Y', GRID, cmd('redo')],
    ['Ctrl+F', TYPING, cmd('find')],
    ['Ctrl+H', GRID, cmd('replace')],
    ['Ctrl+G', GRID, cmd('goto')],
    ['Ctrl+P', GRID, cmd('page-setup')],
    ['Ctrl+N', GRID, cmd('new')],
    ['Ctrl+Shift+N', GRID, cmd('new-window')],
    ['Ctrl+O', EMPTY, cmd('open')],
    ['Ctrl+=', TYPING, cmd('zoom-in')],
    ['Ctrl+Shift++', GRID, cmd('zoom-in')],
    ['Ctrl+-', GRID, cmd('zoom-out')],
    ['Ctrl+0', GRID, cmd('zoom-reset')],
    ['Ctrl+Alt+S', GRID, null],
    // whole rows and columns, never while typing
    ['Shift+Space', GRID, cmd('select-rows')],
    ['Ctrl+Space', GRID, cmd('select-columns')],
    ['Shift+Space', TYPING, null],
    ['Ctrl+Space', FIELD, null],
    // formatting and the clipboard need a sheet and no field
    ['Ctrl+B', GRID, cmd('bold')],
    ['Ctrl+I', GRID, cmd('italic')],
    ['Ctrl+U', GRID, cmd('underline')],
    ['Ctrl+B', TYPING, { kind: 'swallow' }],
    ['Ctrl+B', EMPTY, null],
    ['Ctrl+C', GRID, cmd('copy')],
    ['Ctrl+X', GRID, cmd('cut')],
    ['Ctrl+V', GRID, cmd('paste')],
    ['Ctrl+C', FIELD, null],
    ['Ctrl+V', TYPING, null],
    // moves: none while editing
    ['ArrowDown', GRID, { kind: 'move', move: { type: 'step', dr: 1, dc: 0 }, extend: false }],
    ['Shift+ArrowLeft', GRID, { kind: 'move', move: { type: 'step', dr: 0, dc: -1 }, extend: true }],
    ['Ctrl+ArrowRight', GRID, { kind: 'move', move: { type: 'edge', dr: 0, dc: 1 }, extend: false }],
    ['Ctrl+Shift+ArrowUp', GRID, { kind: 'move', move: { type: 'edge', dr: -1, dc: 0 }, extend: true }],
    ['PageDown', GRID, { kind: 'move', move: { type: 'page', dr: 20 }, extend: false }],
    ['PageUp', GRID, { kind: 'move', move: { type: 'page', dr: -20 }, extend: false }],
    ['Home', GRID, { kind: 'move', move: { type: 'home' }, extend: false }],
    ['Ctrl+Home', GRID, { kind: 'move', move: { type: 'origin' }, extend: false }],
    ['End', GRID, { kind: 'move', move: { type: 'edge', dr: 0, dc: 1 }, extend: false }],
    ['Ctrl+End', GRID, { kind: 'move', move: { type: 'content-end' }, extend: false }],
    ['Tab', GRID, { kind: 'tab', dc: 1 }],
    ['Shift+Tab', GRID, { kind: 'tab', dc: -1 }],
    ['ArrowDown', { ...GRID, editing: true }, null],
    ['ArrowDown', EMPTY, null],
    // editing keys
    ['Enter', GRID, { kind: 'edit' }],
    ['F2', GRID, { kind: 'edit' }],
    ['Delete', GRID, cmd('clear-contents')],
    ['Backspace', GRID, cmd('clear-contents')],
    ['q', GRID, { kind: 'edit', text: 'q' }],
    ['Shift+Q', GRID, { kind: 'edit', text: 'Q' }],
    ['Alt+q', GRID, null],
    ['Escape', GRID, null],
  ])('%s (%o)', (keys, ctx, expected) => {
    expect(keyAction(chord(keys), ctx)).toEqual(expected);
  });
});

// One row of cells as text: '#' filled, '.' empty.
function rowSheet(line: string, maxRow = 120): MoveSheet {
  return {
    maxRow,
    maxCol: line.length,
    hasContent: (r, c) => r === 1 && line[c - 1] === '#',
    contentEnd: () => ({ row: 1, col: line.lastIndexOf('#') + 1 }),
  };
}

describe('moveTarget', () => {
  const sheet = rowSheet('###..#....');
  it.each<[string, { row: number; col: number }, { row: number; col: number }]>([
    ['Ctrl+ArrowRight', { row: 1, col: 1 }, { row: 1, col: 3 }],
    ['Ctrl+ArrowRight', { row: 1, col: 3 }, { row: 1, col: 6 }],
    ['Ctrl+ArrowRight', { row: 1, col: 6 }, { row: 1, col: 10 }],
    ['End', { row: 1, col: 1 }, { row: 1, col: 3 }],
    ['PageDown', { row: 110, col: 2 }, { row: 120, col: 2 }],
    ['PageUp', { row: 5, col: 2 }, { row: 1, col: 2 }],
    ['ArrowUp', { row: 1, col: 4 }, { row: 1, col: 4 }],
    ['ArrowRight', { row: 3, col: 10 }, { row: 3, col: 10 }],
    ['Home', { row: 7, col: 9 }, { row: 7, col: 1 }],
    ['Ctrl+Home', { row: 7, col: 9 }, { row: 1, col: 1 }],
    ['Ctrl+End', { row: 7, col: 9 }, { row: 1, col: 6 }],
  ])('%s from %o', (keys, from, to) => {
    const action = keyAction(chord(keys), GRID);
    expect(action?.kind).toBe('move');
    if (action?.kind !== 'move') return;
    expect(moveTarget(action.move, from, sheet)).toEqual(to);
  });
});
