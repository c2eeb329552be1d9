import { describe, expect, it } from 'vitest';
import { COMMANDS, commandState, findCommand, menuCommand, promptedNumber } from './table';
import { gridMenuItems, menuPosition, sheetTabMenuItems } from '../menus/items';
import type { MenuItem } from '../menus/items';
import { NO_EDIT } from '../shell/store';
import type { DocState } from '../shell/store';
import { sheetLayout } from '../engine/testLayout';
import { selectCell } from '../grid/selection';

function state(over: Partial<DocState> = {}): DocState {
  return {
    engine: 'ready',
    hasBook: true,
    version: 1,
    bookView: 1,
    sheetIndex: 0,
    layout: sheetLayout(),
    activeInfo: null,
    activeStyle: null,
    selection: selectCell(1, 1),
    edit: NO_EDIT,
    status: '',
    busy: false,
    openProgress: null,
    zoomOverride: null,
    sourcePath: null,
    clipboard: null,
    summary: { sum: 0, average: 0, count: 0, numeric: 0 },
    colorScale: null,
    colorScaleBounds: null,
    bandedRows: false,
    contextMenu: null,
    selectedChart: null,
    recent: null,
    painter: null,
    panel: null,
    linksBar: false,
    printJob: null,
    ...over,
  };
}

// The native menu's ids, in the order of the menu bar.
const MENU_IDS = [
  'file-new',
  'file-new-template',
  'file-open',
  'file-open-recent',
  'file-save',
  'file-save-as',
  'file-print',
  'file-page-setup',
  'edit-undo',
  'edit-redo',
  'edit-find',
  'edit-replace',
  'edit-goto',
  'view-zoom-in',
  'view-zoom-out',
  'view-zoom-0',
  'view-freeze',
  'view-freeze-row',
  'view-freeze-col',
  'view-unfreeze',
  'view-banded',
  'view-appearance-light',
  'view-appearance-dark',
  'view-appearance-system',
  'view-palette-talvora',
  'view-palette-warm',
  'view-palette-windows',
  'view-palette-mac',
  'view-palette-pineapple',
  'view-palette-matrix',
  'view-palette-miami',
  'format-bold',
  'format-italic',
  'format-underline',
  'format-scale-2',
  'format-scale-3',
  'format-scale-clear',
  'data-edit-links',
  'data-import-csv',
  'data-pivot',
  'data-validation',
  'insert-quick-chart',
  'window-new',
  'help-tips',
  'help-account',
  'help-about',
];

describe('command table', () => {
  it('gives every command a unique id and a label', () => {
    const ids = COMMANDS.map((c) => c.id);
    expect(new Set(ids).size).toBe(ids.length);
    for (const c of COMMANDS) expect(c.label, c.id).not.toBe('');
  });

  it('has a command behind every native menu id', () => {
    for (const id of MENU_IDS) {
      const target = menuCommand(id);
      expect(target, id).not.toBeNull();
      expect(findCommand(target!.command), id).toBeDefined();
    }
  });

  it.each([
    ['view-palette-warm', { command: 'palette', arg: 'warm' }],
    ['view-palette-neon', null],
    ['edit-copy', null],
    ['', null],
  ])('reads the menu id %j', (id, expected) => {
    expect(menuCommand(id)).toEqual(expected);
  });

  it('keeps commands whose features come later disabled', () => {
    for (const id of ['account']) {
      expect(findCommand(id)!.enabled(commandState(state())), id).toBe(false);
    }
  });

  it('enables the dialogs of a sheet with a sheet, and templates, tips and about without one', () => {
    const sheetDialogs = [
      'find',
      'replace',
      'goto',
      'page-setup',
      'print',
      'pivot',
      'validation',
      'import-csv',
      'edit-links',
    ];
    const noBook = state({ hasBook: false, layout: null });
    for (const id of sheetDialogs) {
      expect(findCommand(id)!.enabled(commandState(state())), id).toBe(true);
      expect(findCommand(id)!.enabled(commandState(noBook)), id).toBe(false);
      expect(findCommand(id)!.enabled(commandState(state({ busy: true }))), id).toBe(false);
    }
    for (const id of ['templates', 'tips', 'about']) {
      expect(findCommand(id)!.enabled(commandState(noBook)), id).toBe(true);
    }
  });

  it.each<[string, Partial<DocState>, boolean]>([
    ['quick-chart', {}, true],
    ['quick-chart', { hasBook: false, layout: null }, false],
    ['quick-chart', { busy: true }, false],
    ['undo', {}, false],
    ['undo', { layout: sheetLayout({ canUndo: true }) }, true],
    ['redo', { layout: sheetLayout({ canRedo: true }) }, true],
    ['bold', {}, true],
    ['bold', { hasBook: false, layout: null }, false],
    ['bold', { busy: true }, false],
    ['paste-values', {}, false],
    ['paste-values', { clipboard: { cut: false, cells: [[{}]] } }, true],
    ['save', { hasBook: false, layout: null }, false],
    ['new', { hasBook: false, layout: null }, true],
    ['new', { engine: 'loading', hasBook: false, layout: null }, false],
    ['sheet-delete', {}, false],
    [
      'sheet-delete',
      {
        layout: sheetLayout({
          sheets: [
            { name: 'A', tabColor: null },
            { name: 'B', tabColor: null },
          ],
        }),
      },
      true,
    ],
  ])('%s enabled with %o: %s', (id, over, expected) => {
    expect(findCommand(id)!.enabled(commandState(state(over)))).toBe(expected);
  });

  it.each<[string | null, number, boolean, number | null]>([
    ['12.5', 0, false, 12.5],
    [' 0 ', 0, false, 0],
    ['0', 0, true, null],
    ['-1', 0, false, null],
    ['abc', 0, false, null],
    ['Infinity', 0, false, null],
    ['', 0, false, null],
    [null, 0, false, null],
  ])('reads the prompted number %j (min %d, strict %s) as %j', (text, min, strict, expected) => {
    expect(promptedNumber(text, min, strict)).toBe(expected);
  });
});

const labels = (items: MenuItem[]) => items.map((i) => (i.kind === 'sep' ? '-' : i.label));
const sub = (items: MenuItem[], id: string) => {
  const found = items.find((i) => i.id === id);
  return found?.kind === 'sub' ? found : null;
};

describe('context menus', () => {
  it('lists the grid items in order, with the kind-specific insert and delete entries', () => {
    const cell = gridMenuItems('cell', true);
    expect(labels(cell)).toEqual([
      'Cut',
      'Copy',
      'Paste',
      'Paste Special',
      '-',
      'Insert',
      'Delete',
      'Clear',
      '-',
      'Row Height…',
      'Column Width…',
      'AutoFit',
      'Hide',
      'Unhide',
      '-',
      'Sort A to Z',
      'Sort Z to A',
      'Filter',
      'Format Cells…',
      '-',
      'New Comment',
      'Hyperlink…',
    ]);
    expect(sub(cell, 'paste-special')?.disabled).toBe(true);
    expect(labels(sub(cell, 'insert')!.children)).toEqual([
      'Shift cells right',
      'Shift cells down',
      'Entire row',
      'Entire column',
    ]);
    expect(labels(sub(cell, 'delete')!.children)).toEqual([
      'Shift cells left',
      'Shift cells up',
      'Entire row',
      'Entire column',
    ]);
    const rows = gridMenuItems('row', false);
    expect(sub(rows, 'paste-special')?.disabled).toBe(false);
    expect(labels(sub(rows, 'insert')!.children)).toEqual(['Rows']);
    expect(labels(sub(gridMenuItems('col', false), 'delete')!.children)).toEqual(['Columns']);
    expect(labels(gridMenuItems('col', false)).includes('Hide Columns')).toBe(true);
    for (const item of cell)
      if (item.kind === 'item') expect(findCommand(item.command), item.id).toBeDefined();
  });

  it('lists the sheet tab items and disables Delete for the only sheet', () => {
    const items = sheetTabMenuItems(0, 1);
    expect(labels(items)).toEqual(['Rename', 'Insert', 'Duplicate', 'Delete', 'Tab Color…']);
    expect(items.map((i) => i.id)).toEqual(['rename', 'insert', 'duplicate', 'delete', 'color']);
    expect((items[3] as { disabled?: boolean }).disabled).toBe(true);
    expect((sheetTabMenuItems(1, 2)[3] as { disabled?: boolean }).disabled).toBe(false);
  });

  it.each([
    [100, 100, { left: 100, top: 100 }],
    [990, 100, { left: 792, top: 100 }],
    [100, 790, { left: 100, top: 492 }],
    [5, 5, { left: 5, top: 5 }],
  ])('opens a 200×300 menu asked at (%d, %d) inside a 1000×800 window', (x, y, expected) => {
    expect(menuPosition(x, y, { width: 200, height: 300 }, { width: 1000, height: 800 })).toEqual(expected);
  });
});
