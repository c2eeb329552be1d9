// The ribbon as data: its tabs, the groups of each tab and every control with
// its face, accessible label, tooltip, the command it runs and what shows it
// pressed. The component only draws this; every control runs a command of
// the command table.
import type { StyleJson } from '../engine/document';
import type { DocState } from '../shell/store';

export const TABS = ['Home', 'Insert', 'Page Layout', 'Formulas', 'Data', 'View'] as const;
export type TabName = (typeof TABS)[number];

export const FUNCTIONS = [
  'SUM',
  'AVERAGE',
  'COUNT',
  'COUNTA',
  'MAX',
  'MIN',
  'IF',
  'SUMIF',
  'COUNTIF',
  'IFERROR',
];

export const CLEAR_CHOICES: Choice[] = [
  { value: 'contents', label: 'Clear Contents' },
  { value: 'formats', label: 'Clear Formats' },
  { value: 'all', label: 'Clear All' },
];

export interface Choice {
  value: string;
  label: string;
}

// What the controls reflect: the active cell's displayed style, the sheet's
// gridlines, the zoom and the shell's view state.
export interface RibbonInputs {
  style: StyleJson | null;
  gridlines: boolean;
  zoom: number;
  painter: boolean;
  bandedRows: boolean;
  hasColorScale: boolean;
}

export function ribbonInputs(s: DocState): RibbonInputs {
  return {
    style: s.activeStyle,
    gridlines: s.layout?.showGridLines ?? true,
    zoom: s.zoomOverride ?? (s.layout ? s.layout.zoom / 100 : 1),
    painter: !!s.painter,
    bandedRows: s.bandedRows,
    hasColorScale: !!s.colorScale,
  };
}

export interface ButtonControl {
  kind: 'button';
  // The control's test id suffix (`rbtn-<key>`), unique on its tab.
  key: string;
  face: string;
  label: string;
  tooltip: string;
  command: string;
  arg?: unknown;
  pressed?: (v: RibbonInputs) => boolean;
  // Extra class for the face (bold "B", struck "ab" …).
  faceClass?: string;
}

// A drop-down whose choice runs an action and returns to its placeholder.
export interface ActionSelect {
  kind: 'action-select';
  key: string;
  placeholder: string;
  // The command for a chosen value: one command with the value as its
  // argument, or one command per value.
  command: (value: string) => { id: string; arg?: unknown };
  // The command whose availability enables the drop-down.
  enabledBy: string;
  options: 'borders' | 'cellStyles' | 'quickRules' | 'functions' | 'clear';
}

export interface CheckControl {
  kind: 'check';
  key: string;
  label: string;
  command: string;
  checked: (v: RibbonInputs) => boolean;
}

export type Control =
  | ButtonControl
  | ActionSelect
  | CheckControl
  | { kind: 'font' }
  | { kind: 'font-size' }
  | { kind: 'font-color' }
  | { kind: 'fill-color' }
  | { kind: 'number-format' }
  | { kind: 'zoom' };

export interface Group {
  label: string;
  controls: Control[];
}

function button(
  key: string,
  face: string,
  command: string,
  opts: Partial<Omit<ButtonControl, 'kind' | 'key' | 'face' | 'command'>> = {},
): ButtonControl {
  const label = opts.label ?? face;
  return { kind: 'button', key, face, command, ...opts, label, tooltip: opts.tooltip ?? label };
}

const styleIs = (pick: (s: StyleJson) => boolean) => (v: RibbonInputs) => !!v.style && pick(v.style);

const FILE_GROUP: Group = {
  label: 'File',
  controls: [
    button('save', 'Save', 'save', { tooltip: 'Save (Ctrl+S)' }),
    button('save-as', 'Save As', 'save-as'),
    button('open', 'Open', 'open'),
  ],
};

const UNDO_GROUP: Group = {
  label: 'Undo',
  controls: [
    button('undo', 'Undo', 'undo', { tooltip: 'Undo (Ctrl+Z)' }),
    button('redo', 'Redo', 'redo', { tooltip: 'Redo (Ctrl+Y)' }),
  ],
};

const CLIPBOARD_GROUP: Group = {
  label: 'Clipboard',
  controls: [
    button('paste', 'Paste', 'paste', { tooltip: 'Paste (Ctrl+V)' }),
    button('cut', 'Cut', 'cut', { tooltip: 'Cut (Ctrl+X)' }),
    button('copy', 'Copy', 'copy', { tooltip: 'Copy (Ctrl+C)' }),
    button('painter', 'Painter', 'painter', { tooltip: 'Format Painter', pressed: (v) => v.painter }),
  ],
};

const sortAz = button('sort-az', 'A→Z', 'sort', { label: 'Sort AZ', tooltip: 'Sort A to Z', arg: false });
const sortZa = button('sort-za', 'Z→A', 'sort', { label: 'Sort ZA', tooltip: 'Sort Z to A', arg: true });
const filter = button('filter', 'Filter', 'filter-ribbon', { tooltip: 'Sort & Filter' });
const autoSum = button('autosum', 'Σ', 'auto-sum', { label: 'AutoSum' });

const HOME: Group[] = [
  {
    label: 'Font',
    controls: [
      { kind: 'font' },
      { kind: 'font-size' },
      button('grow-font', 'A+', 'grow-font', { tooltip: 'Increase font' }),
      button('shrink-font', 'A-', 'shrink-font', { tooltip: 'Decrease font' }),
      // The font toggles: face, label, tooltip, and the style field they press on.
      ...(
        [
          ['bold', 'B', 'Bold', 'Bold (Ctrl+B)'],
          ['italic', 'I', 'Italic', 'Italic (Ctrl+I)'],
          ['underline', 'U', 'Underline', 'Underline (Ctrl+U)'],
          ['strike', 'ab', 'S', 'Strikethrough'],
        ] as const
      ).map(([field, face, label, tooltip]) =>
        button(field, face, field, {
          label,
          tooltip,
          faceClass: `face-${field}`,
          pressed: styleIs((s) => s[field]),
        }),
      ),
      { kind: 'font-color' },
      { kind: 'fill-color' },
      {
        kind: 'action-select',
        key: 'borders',
        enabledBy: 'border',
        placeholder: 'Borders',
        options: 'borders',
        command: (value) => ({ id: 'border', arg: value }),
      },
    ],
  },
  {
    label: 'Alignment',
    controls: [
      // Horizontal then vertical: pressed when the active cell's alignment matches.
      ...(
        [
          ['align', 'hAlign', 'left', 'Left', 'Align left'],
          ['align', 'hAlign', 'center', 'Center', 'Align center'],
          ['align', 'hAlign', 'right', 'Right', 'Align right'],
          ['valign', 'vAlign', 'top', 'Top', 'Align top'],
          ['valign', 'vAlign', 'center', 'Middle', 'Align middle'],
          ['valign', 'vAlign', 'bottom', 'Bottom', 'Align bottom'],
        ] as const
      ).map(([command, field, value, face, tooltip]) =>
        button(`${command}-${value}`, face, command, {
          tooltip,
          arg: value,
          pressed: styleIs((s) => s[field] === value),
        }),
      ),
      button('wrap', 'Wrap', 'wrap', { tooltip: 'Wrap text', pressed: styleIs((s) => s.wrap) }),
      button('merge', 'Merge', 'merge-center', { tooltip: 'Merge & Center' }),
    ],
  },
  {
    label: 'Number',
    controls: [
      { kind: 'number-format' },
      button('currency', '$', 'num-fmt', { tooltip: 'Currency', arg: { preset: 'currency' } }),
      button('percent', '%', 'num-fmt', { tooltip: 'Percent', arg: { fmt: '0%', fmtId: 9 } }),
      button('comma', ',', 'num-fmt', { tooltip: 'Comma style', arg: { fmt: '#,##0.00', fmtId: 4 } }),
      button('inc-decimals', '.0+', 'inc-decimals', { label: '.00', tooltip: 'Increase decimals' }),
      button('dec-decimals', '.0-', 'dec-decimals', { label: '.0', tooltip: 'Decrease decimals' }),
    ],
  },
  {
    label: 'Styles',
    controls: [
      {
        kind: 'action-select',
        key: 'cell-styles',
        enabledBy: 'cell-style',
        placeholder: 'Cell styles',
        options: 'cellStyles',
        command: (value) => ({ id: 'cell-style', arg: value }),
      },
      {
        kind: 'action-select',
        key: 'cf',
        enabledBy: 'cf-gt',
        placeholder: 'Conditional formatting',
        options: 'quickRules',
        command: (value) => ({ id: `cf-${value}` }),
      },
    ],
  },
  {
    label: 'Cells',
    controls: [
      button('ins-row', 'Ins row', 'insert-rows', { label: 'Insert row', tooltip: 'Insert row' }),
      button('ins-col', 'Ins col', 'insert-cols', { label: 'Insert col', tooltip: 'Insert column' }),
      button('del-row', 'Del row', 'delete-rows', { label: 'Delete row', tooltip: 'Delete row' }),
      button('del-col', 'Del col', 'delete-cols', { label: 'Delete col', tooltip: 'Delete column' }),
      button('col-width', 'Width', 'col-width', { tooltip: 'Column width' }),
      button('row-height', 'Height', 'row-height', { tooltip: 'Row height' }),
      button('fit-col', 'Fit col', 'autofit-cols', { label: 'Autofit col', tooltip: 'Autofit column' }),
      button('fit-row', 'Fit row', 'autofit-rows', { label: 'Autofit row', tooltip: 'Autofit row' }),
    ],
  },
  {
    label: 'Editing',
    controls: [
      autoSum,
      {
        kind: 'action-select',
        key: 'function',
        enabledBy: 'function',
        placeholder: 'Function',
        options: 'functions',
        command: (value) => ({ id: 'function', arg: value }),
      },
      sortAz,
      sortZa,
      filter,
      button('find', 'Find', 'find', { tooltip: 'Find & Replace (Ctrl+F)' }),
      {
        kind: 'action-select',
        key: 'clear',
        enabledBy: 'clear-contents',
        placeholder: 'Clear',
        options: 'clear',
        command: (value) => ({ id: `clear-${value}` }),
      },
    ],
  },
];

const INSERT: Group[] = [
  {
    label: 'Cells',
    controls: [
      button('insert-row', 'Insert row', 'insert-rows'),
      button('insert-column', 'Insert column', 'insert-cols'),
    ],
  },
  {
    label: 'Charts',
    controls: [
      button('quick-chart', 'Quick chart', 'quick-chart', {
        tooltip: 'Insert a recommended chart for the selection',
      }),
    ],
  },
  {
    label: 'Workbook',
    controls: [button('templates', 'Templates', 'templates', { tooltip: 'New from template' })],
  },
];

const PAGE_LAYOUT: Group[] = [
  {
    label: 'Page Setup',
    controls: [
      button('page-setup', 'Page setup', 'page-setup', { tooltip: 'Paper, orientation, and print-to-fit' }),
    ],
  },
  {
    label: 'Sheet Options',
    controls: [
      {
        kind: 'check',
        key: 'gridlines',
        label: 'Gridlines',
        command: 'gridlines',
        checked: (v) => v.gridlines,
      },
    ],
  },
];

const FORMULAS: Group[] = [
  {
    label: 'Function Library',
    controls: [
      button('autosum', 'Σ AutoSum', 'auto-sum', { label: 'AutoSum' }),
      ...FUNCTIONS.map((name) => button(`fn-${name}`, name, 'function', { arg: name })),
    ],
  },
];

const DATA: Group[] = [
  {
    label: 'Sort & Filter',
    controls: [
      { ...sortAz, face: 'Sort A to Z', label: 'Sort A to Z' },
      { ...sortZa, face: 'Sort Z to A', label: 'Sort Z to A' },
      { ...filter, tooltip: 'Filter' },
    ],
  },
  {
    label: 'Connections',
    controls: [
      button('edit-links', 'Edit Links', 'edit-links', { tooltip: 'Edit links to other workbooks' }),
    ],
  },
  {
    label: 'Get data',
    controls: [button('import-csv', 'Import CSV', 'import-csv', { tooltip: 'Import a CSV file' })],
  },
  {
    label: 'Data tools',
    controls: [
      button('pivot', 'Pivot summary', 'pivot', { tooltip: 'Pivot-style summary of the selection' }),
      button('validation', 'Dropdown', 'validation', {
        label: 'Data validation',
        tooltip: 'Add a dropdown list to the selection',
      }),
    ],
  },
];

const VIEW: Group[] = [
  {
    label: 'Window',
    controls: [
      button('freeze', 'Freeze panes', 'freeze', { tooltip: 'Freeze panes at the selected cell' }),
      button('freeze-row', 'Freeze top row', 'freeze-row', { tooltip: 'Freeze the first row' }),
      button('freeze-col', 'Freeze first column', 'freeze-col', { tooltip: 'Freeze the first column' }),
      button('unfreeze', 'Unfreeze', 'unfreeze', { tooltip: 'Unfreeze panes' }),
    ],
  },
  { label: 'Zoom', controls: [{ kind: 'zoom' }] },
  {
    label: 'Show',
    controls: [
      {
        kind: 'check',
        key: 'gridlines',
        label: 'Gridlines',
        command: 'gridlines',
        checked: (v) => v.gridlines,
      },
      { kind: 'check', key: 'banded', label: 'Banded rows', command: 'banded', checked: (v) => v.bandedRows },
    ],
  },
  {
    label: 'Color Scale',
    controls: [
      button('scale-2', '2-color', 'scale-2', {
        tooltip: 'Apply a 2-color scale to the selection (view only)',
        pressed: (v) => v.hasColorScale,
      }),
      button('scale-3', '3-color', 'scale-3', {
        tooltip: 'Apply a 3-color scale to the selection (view only)',
      }),
      button('scale-clear', 'Clear', 'scale-clear', { tooltip: 'Clear the view-level color scale' }),
    ],
  },
];

// The groups of a tab, left to right: File and Undo on every tab, then
// Clipboard on Home and Insert, then the tab's own.
export function groupsOf(tab: TabName): Group[] {
  const shared = [FILE_GROUP, UNDO_GROUP];
  switch (tab) {
    case 'Home':
      return [...shared, CLIPBOARD_GROUP, ...HOME];
    case 'Insert':
      return [...shared, CLIPBOARD_GROUP, ...INSERT];
    case 'Page Layout':
      return [...shared, ...PAGE_LAYOUT];
    case 'Formulas':
      return [...shared, ...FORMULAS];
    case 'Data':
      return [...shared, ...DATA];
    case 'View':
      return [...shared, ...VIEW];
  }
}

// Font sizes offered: the active size first when the list lacks it.
export function sizeOptions(active: number | null, sizes: number[]): number[] {
  if (active === null || !Number.isFinite(active) || sizes.includes(active)) return sizes;
  return [active, ...sizes];
}

export interface NumberFormatPreset {
  id: string;
  label: string;
  fmt: string;
  fmtId: number;
}

export const CUSTOM_FORMAT = 'custom';

// The number-format drop-down's selected entry: the first preset with the
// active cell's format, or "Custom".
export function numberFormatChoice(fmt: string | null, presets: NumberFormatPreset[]): string {
  if (fmt === null) return presets[0]?.id ?? CUSTOM_FORMAT;
  return presets.find((p) => p.fmt === fmt)?.id ?? CUSTOM_FORMAT;
}

// The zoom slider's value: the zoom as a whole percent within 25 … 200.
export function zoomPercent(zoom: number): number {
  return Math.min(200, Math.max(25, Math.round(zoom * 100)));
}
