// The ribbon's tabs, groups and controls as data, and the small rules that
// decide what its drop-downs offer and show.
import { describe, expect, it } from 'vitest';
import { findCommand } from '../commands/table';
import { gridKey } from './gridKeys';
import { TABS, groupsOf, numberFormatChoice, sizeOptions, zoomPercent } from './model';
import type { Control } from './model';
import { placeMenu } from './placement';

const SHARED = ['File', 'Undo'];

describe('ribbon tabs', () => {
  it('has six tabs in order', () => {
    expect(TABS).toEqual(['Home', 'Insert', 'Page Layout', 'Formulas', 'Data', 'View']);
  });

  it.each([
    ['Home', [...SHARED, 'Clipboard', 'Font', 'Alignment', 'Number', 'Styles', 'Cells', 'Editing']],
    ['Insert', [...SHARED, 'Clipboard', 'Cells', 'Charts', 'Workbook']],
    ['Page Layout', [...SHARED, 'Page Setup', 'Sheet Options']],
    ['Formulas', [...SHARED, 'Function Library']],
    ['Data', [...SHARED, 'Sort & Filter', 'Connections', 'Get data', 'Data tools']],
    ['View', [...SHARED, 'Window', 'Zoom', 'Show', 'Color Scale']],
  ] as const)('%s shows its groups left to right', (tab, groups) => {
    expect(groupsOf(tab).map((g) => g.label)).toEqual(groups);
  });

  it('runs only commands of the command table', () => {
    const ids = TABS.flatMap((t) =>
      groupsOf(t).flatMap((g) =>
        g.controls.flatMap((c: Control) => {
          if (c.kind === 'button' || c.kind === 'check') return [c.command];
          if (c.kind === 'action-select') return [c.enabledBy, c.command('x').id];
          return [];
        }),
      ),
    );
    const known = (id: string) => !!findCommand(id) || /^(cf|clear)-x$/.test(id);
    expect(ids.filter((id) => !known(id))).toEqual([]);
  });

  it.each([
    ['Home', 'Font', ['B', 'Bold', 'Bold (Ctrl+B)', 'bold']],
    ['Home', 'Font', ['ab', 'S', 'Strikethrough', 'strike']],
    ['Home', 'Number', ['.0+', '.00', 'Increase decimals', 'inc-decimals']],
    ['Home', 'Cells', ['Fit col', 'Autofit col', 'Autofit column', 'autofit-cols']],
    ['Home', 'Editing', ['Σ', 'AutoSum', 'AutoSum', 'auto-sum']],
    ['Home', 'Editing', ['Find', 'Find', 'Find & Replace (Ctrl+F)', 'find']],
    [
      'Insert',
      'Charts',
      ['Quick chart', 'Quick chart', 'Insert a recommended chart for the selection', 'quick-chart'],
    ],
    [
      'Data',
      'Data tools',
      ['Dropdown', 'Data validation', 'Add a dropdown list to the selection', 'validation'],
    ],
    ['View', 'Window', ['Freeze panes', 'Freeze panes', 'Freeze panes at the selected cell', 'freeze']],
    ['View', 'Color Scale', ['Clear', 'Clear', 'Clear the view-level color scale', 'scale-clear']],
  ] as const)(
    '%s › %s has %j (face, label, tooltip, command)',
    (tab, group, [face, label, tooltip, command]) => {
      const g = groupsOf(tab).find((x) => x.label === group)!;
      const b = g.controls.find((c) => c.kind === 'button' && c.face === face);
      expect(b).toMatchObject({ label, tooltip, command });
    },
  );

  it('offers one Formulas button per function, each inserting it', () => {
    const lib = groupsOf('Formulas')[2].controls;
    expect(lib.map((c) => (c.kind === 'button' ? `${c.face}:${String(c.arg ?? '')}` : c.kind))).toEqual([
      'Σ AutoSum:',
      ...['SUM', 'AVERAGE', 'COUNT', 'COUNTA', 'MAX', 'MIN', 'IF', 'SUMIF', 'COUNTIF', 'IFERROR'].map(
        (f) => `${f}:${f}`,
      ),
    ]);
  });

  it('presses bold, alignment, painter and the colour scale from the inputs', () => {
    const font = groupsOf('Home').find((g) => g.label === 'Font')!.controls;
    const align = groupsOf('Home').find((g) => g.label === 'Alignment')!.controls;
    const style = { bold: true, hAlign: 'center', vAlign: 'bottom' } as never;
    const inputs = { style, gridlines: true, zoom: 1, painter: true, bandedRows: false, hasColorScale: true };
    const pressed = (cs: Control[]) =>
      cs
        .filter((c) => c.kind === 'button' && c.pressed?.(inputs))
        .map((c) => (c.kind === 'button' ? c.key : ''));
    expect(pressed(font)).toEqual(['bold']);
    expect(pressed(align)).toEqual(['align-center', 'valign-bottom']);
    expect(pressed(groupsOf('Home')[2].controls)).toEqual(['painter']);
    expect(pressed(groupsOf('View')[5].controls)).toEqual(['scale-2']);
  });
});

describe('sizeOptions', () => {
  const sizes = [8, 9, 10, 11, 12, 14];
  it.each([
    [13, [13, 8, 9, 10, 11, 12, 14]],
    [11, sizes],
    [null, sizes],
  ])('active %j', (active, expected) => {
    expect(sizeOptions(active, sizes)).toEqual(expected);
  });
});

describe('numberFormatChoice', () => {
  const presets = [
    { id: 'general', label: 'General', fmt: 'General', fmtId: 0 },
    { id: 'number', label: 'Number', fmt: '#,##0.00', fmtId: 4 },
    { id: 'comma', label: 'Comma', fmt: '#,##0.00', fmtId: 4 },
    { id: 'percent', label: 'Percent', fmt: '0%', fmtId: 9 },
  ];
  it.each([
    ['0%', 'percent'],
    ['#,##0.00', 'number'],
    ['0.000', 'custom'],
    [null, 'general'],
  ])('%j shows %s', (fmt, expected) => {
    expect(numberFormatChoice(fmt, presets)).toBe(expected);
  });
});

describe('zoomPercent', () => {
  it.each([
    [1, 100],
    [0.333, 33],
    [0.1, 25],
    [3, 200],
  ])('%f is %i %', (zoom, pct) => {
    expect(zoomPercent(zoom)).toBe(pct);
  });
});

describe('placeMenu', () => {
  const win = { width: 1000, height: 600 };
  const menu = { width: 200, height: 300 };
  it.each([
    // Fits below: 4 px under the anchor, left edges aligned.
    ['below', { left: 100, top: 50, right: 220, bottom: 74 }, menu, 'start', { left: 100, top: 78 }],
    // Near the bottom of a short window: above, 4 px over the anchor.
    ['above', { left: 100, top: 500, right: 220, bottom: 524 }, menu, 'start', { left: 100, top: 196 }],
    // Too tall either way, more room below: pulled up to the bottom margin.
    [
      'clamped',
      { left: 100, top: 200, right: 220, bottom: 224 },
      { width: 200, height: 500 },
      'start',
      { left: 100, top: 92 },
    ],
    // Too tall either way, more room above: never above the top margin.
    [
      'top margin',
      { left: 100, top: 400, right: 220, bottom: 424 },
      { width: 200, height: 500 },
      'start',
      { left: 100, top: 8 },
    ],
    // Aligned to the anchor's right edge.
    ['end', { left: 500, top: 50, right: 620, bottom: 74 }, menu, 'end', { left: 420, top: 78 }],
    // Pulled back from the right edge, and never past the left margin.
    ['right edge', { left: 900, top: 50, right: 980, bottom: 74 }, menu, 'start', { left: 792, top: 78 }],
    ['left edge', { left: 2, top: 50, right: 60, bottom: 74 }, menu, 'end', { left: 8, top: 78 }],
  ] as const)('%s', (_name, anchor, size, align, expected) => {
    expect(placeMenu(anchor, size, win, align)).toEqual(expected);
  });
});

describe('gridKey', () => {
  it.each([
    ['ArrowRight', 6, { kind: 'move', index: 7 }],
    ['ArrowLeft', 0, { kind: 'move', index: 19 }],
    ['ArrowDown', 3, { kind: 'move', index: 10 }],
    ['ArrowDown', 15, { kind: 'move', index: 1 }],
    ['ArrowUp', 10, { kind: 'move', index: 3 }],
    ['ArrowUp', 2, { kind: 'move', index: 16 }],
    ['ArrowUp', 6, { kind: 'move', index: 19 }],
    ['Enter', 5, { kind: 'choose', index: 5 }],
    ['Escape', 5, { kind: 'close' }],
    ['x', 5, { kind: 'none' }],
  ])('%s from %i of 20 in rows of 7', (key, index, expected) => {
    expect(gridKey(key, index, 20, 7)).toEqual(expected);
  });
});
