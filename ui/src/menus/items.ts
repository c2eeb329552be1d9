// The items of the grid's and the sheet tabs' context menus, as records of
// command ids; the menu runs them through the command table.
export type MenuItem =
  | {
      kind: 'item';
      id: string;
      label: string;
      command: string;
      arg?: unknown;
      shortcut?: string;
      disabled?: boolean;
    }
  | { kind: 'sep'; id: string }
  | { kind: 'sub'; id: string; label: string; disabled?: boolean; children: MenuItem[] };

type Kind = 'cell' | 'col' | 'row';

const item = (
  id: string,
  label: string,
  command: string,
  extra: Partial<MenuItem & { kind: 'item' }> = {},
): MenuItem => ({
  kind: 'item',
  id,
  label,
  command,
  ...extra,
});

let sepCount = 0;
const sep = (): MenuItem => ({ kind: 'sep', id: `sep-${sepCount++}` });

export function gridMenuItems(kind: Kind, clipboardEmpty: boolean): MenuItem[] {
  // The Insert and Delete submenus: rows or columns for a header request,
  // shifts and whole rows or columns for a cell request.
  const structure = (verb: 'insert' | 'delete', shifts: [string, string][]): MenuItem[] => {
    if (kind === 'row') return [item(`${verb}-rows`, 'Rows', `${verb}-rows`)];
    if (kind === 'col') return [item(`${verb}-cols`, 'Columns', `${verb}-cols`)];
    return [
      ...shifts.map(([id, label]) => item(id, label, id)),
      item(`${verb}-rows`, 'Entire row', `${verb}-rows`),
      item(`${verb}-cols`, 'Entire column', `${verb}-cols`),
    ];
  };
  const insert = structure('insert', [
    ['insert-shift-right', 'Shift cells right'],
    ['insert-shift-down', 'Shift cells down'],
  ]);
  const del = structure('delete', [
    ['delete-shift-left', 'Shift cells left'],
    ['delete-shift-up', 'Shift cells up'],
  ]);
  return [
    item('cut', 'Cut', 'cut', { shortcut: '⌘X' }),
    item('copy', 'Copy', 'copy', { shortcut: '⌘C' }),
    item('paste', 'Paste', 'paste', { shortcut: '⌘V' }),
    {
      kind: 'sub',
      id: 'paste-special',
      label: 'Paste Special',
      disabled: clipboardEmpty,
      children: [
        item('paste-values', 'Values', 'paste-values'),
        item('paste-formats', 'Formats', 'paste-formats'),
        item('paste-formulas', 'Formulas', 'paste-formulas'),
        item('paste-transpose', 'Transpose', 'paste-transpose'),
      ],
    },
    sep(),
    { kind: 'sub', id: 'insert', label: 'Insert', children: insert },
    { kind: 'sub', id: 'delete', label: 'Delete', children: del },
    {
      kind: 'sub',
      id: 'clear',
      label: 'Clear',
      children: [
        item('clear-contents', 'Clear Contents', 'clear-contents'),
        item('clear-formats', 'Clear Formats', 'clear-formats'),
        item('clear-all', 'Clear All', 'clear-all'),
      ],
    },
    sep(),
    item('row-height', 'Row Height…', 'context-row-height'),
    item('col-width', 'Column Width…', 'context-col-width'),
    item('autofit', 'AutoFit', 'autofit', { arg: kind }),
    item('hide', kind === 'col' ? 'Hide Columns' : kind === 'row' ? 'Hide Rows' : 'Hide', 'hide', {
      arg: kind,
    }),
    item('unhide', 'Unhide', 'unhide'),
    sep(),
    item('sort-az', 'Sort A to Z', 'sort-az'),
    item('sort-za', 'Sort Z to A', 'sort-za'),
    item('filter', 'Filter', 'filter'),
    item('format-cells', 'Format Cells…', 'format-cells', { shortcut: '⌘1' }),
    sep(),
    item('comment', 'New Comment', 'comment', { disabled: true }),
    item('hyperlink', 'Hyperlink…', 'hyperlink', { shortcut: '⌘K', disabled: true }),
  ];
}

export function sheetTabMenuItems(sheet: number, sheetCount: number): MenuItem[] {
  return [
    item('rename', 'Rename', 'sheet-rename', { arg: sheet }),
    item('insert', 'Insert', 'sheet-insert', { arg: sheet }),
    item('duplicate', 'Duplicate', 'sheet-duplicate', { arg: sheet }),
    item('delete', 'Delete', 'sheet-delete', { arg: sheet, disabled: sheetCount <= 1 }),
    item('color', 'Tab Color…', 'sheet-color', { arg: sheet }),
  ];
}

// Where a menu of the given size opens: at the pointer, moved to stay 8 px
// inside the window.
export function menuPosition(
  x: number,
  y: number,
  menu: { width: number; height: number },
  win: { width: number; height: number },
): { left: number; top: number } {
  return {
    left: Math.min(x, Math.max(8, win.width - menu.width - 8)),
    top: Math.min(y, Math.max(8, win.height - menu.height - 8)),
  };
}
