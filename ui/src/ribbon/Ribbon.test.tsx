// The ribbon over a real engine session, driven as a user would: clicks,
// drop-down choices and keys; what changed is read back from the engine.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useSyncExternalStore } from 'react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { runCommand } from '../commands/table';
import { DocumentClient } from '../engine/document';
import type { StyleJson } from '../engine/document';
import { testEngine } from '../engine/testEngine';
import { extendSelection, selectCell } from '../grid/selection';
import { AppearanceStore } from '../appearance/appearance';
import { memoryStorage, noHost } from '../appearance/testEnv';
import { DocumentStore } from '../shell/store';
import { Ribbon } from './Ribbon';

afterEach(cleanup);
// The engine module loads once, before the first test's clock starts.
beforeAll(() => testEngine(), 60_000);

function Harness({ store, run }: { store: DocumentStore; run(id: string, arg?: unknown): boolean }) {
  const s = useSyncExternalStore(store.subscribe, store.getSnapshot);
  return <Ribbon state={s} store={store} run={run} />;
}

async function setup() {
  const engine = await testEngine();
  const appearance = new AppearanceStore({
    root: document.createElement('html'),
    storage: memoryStorage(),
    media: null,
  });
  const store = new DocumentStore(noHost, null, appearance);
  store.attach(new DocumentClient(engine.newSession()));
  await store.newWorkbook();
  const ctx = { store, openNewWindow: () => {} };
  const ran: string[] = [];
  const run = (id: string, arg?: unknown) => {
    ran.push(id);
    return runCommand(ctx, id, arg);
  };
  render(<Harness store={store} run={run} />);
  const style = (ref: string) => store.query<StyleJson>({ op: 'displayedStyle', cell: ref })!;
  const type = (ref: [number, number], text: string) =>
    act(() => {
      store.select(selectCell(...ref));
      store.startEdit(ref[0], ref[1], text);
      store.commitEdit();
    });
  return { store, ctx, style, type, ran };
}

const button = (name: string) => screen.getByRole('button', { name });
const choose = (testId: string, value: string) =>
  act(() => {
    fireEvent.change(screen.getByTestId(testId), { target: { value } });
  });

// Each test renders the ribbon over a real session: slow on a loaded machine.
describe('ribbon', { timeout: 20_000 }, () => {
  it('shows the tabs with Home selected and switches by click and arrow keys', async () => {
    await setup();
    const tabs = screen.getAllByRole('tab');
    expect(tabs.map((t) => t.textContent)).toEqual([
      'Home',
      'Insert',
      'Page Layout',
      'Formulas',
      'Data',
      'View',
    ]);
    expect(tabs[0].className).toBe('ribbon-tab active');
    fireEvent.click(tabs[5]);
    expect(screen.getByRole('tab', { selected: true }).textContent).toBe('View');
    expect(screen.getByTestId('ribbon-zoom-label').textContent).toBe('100%');
    fireEvent.keyDown(screen.getByRole('tab', { selected: true }), { key: 'ArrowRight' });
    expect(screen.getByRole('tab', { selected: true }).textContent).toBe('Home');
    expect(document.activeElement?.textContent).toBe('Home');
  });

  it('bolds the selection and shows Bold pressed as the selection moves', async () => {
    const { store, style } = await setup();
    expect(button('Bold').getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(button('Bold'));
    expect(style('A1').bold).toBe(true);
    expect(button('Bold').className).toBe('rbtn on');
    act(() => store.select(selectCell(2, 1)));
    expect(button('Bold').className).toBe('rbtn');
    act(() => store.select(selectCell(1, 1)));
    expect(button('Bold').getAttribute('aria-pressed')).toBe('true');
    expect(button('Bold').title).toBe('Bold (Ctrl+B)');
  });

  it('disables Undo until there is something to undo, and Redo until something was undone', async () => {
    const { type } = await setup();
    expect((button('Undo') as HTMLButtonElement).disabled).toBe(true);
    expect((button('Redo') as HTMLButtonElement).disabled).toBe(true);
    type([1, 1], '5');
    expect((button('Undo') as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(button('Undo'));
    expect((button('Redo') as HTMLButtonElement).disabled).toBe(false);
  });

  it('offers a size missing from the list first and shows it selected', async () => {
    const { ctx, style } = await setup();
    choose('ribbon-font-size', '14');
    expect(style('A1').fontSize).toBe(14);
    // 13 point, as a file may hold: the list has no 13.
    act(() => void runCommand(ctx, 'font-size', 13));
    const select = screen.getByTestId('ribbon-font-size') as HTMLSelectElement;
    expect(select.options[0].value).toBe('13');
    expect(select.value).toBe('13');
  });

  it('runs a quick rule chosen twice in a row twice', async () => {
    const { store, ran } = await setup();
    act(() =>
      store.select({
        ranges: [{ r1: 1, c1: 1, r2: 3, c2: 1 }],
        anchor: { row: 1, col: 1 },
        active: { row: 1, col: 1 },
      }),
    );
    const select = screen.getByTestId('ribbon-cf') as HTMLSelectElement;
    expect(select.value).toBe('');
    expect(select.options[0].textContent).toBe('Conditional formatting');
    choose('ribbon-cf', 'top10');
    expect(select.value).toBe('');
    choose('ribbon-cf', 'top10');
    expect(ran.filter((id) => id === 'cf-top10')).toHaveLength(2);
    expect(store.current.layout!.canUndo).toBe(true);
  });

  it('applies a number format preset and shows Custom for any other format', async () => {
    const { store, style, type } = await setup();
    type([1, 1], '0.25');
    act(() => store.select(selectCell(1, 1)));
    choose('ribbon-number-format', 'percent');
    expect(style('A1')).toMatchObject({ numFmt: '0%', numFmtId: 9 });
    expect(store.client!.cellInfo(0, 'A1').formatted).toBe('25%');
    expect((screen.getByTestId('ribbon-number-format') as HTMLSelectElement).value).toBe('percent');
    fireEvent.click(button('.00'));
    expect(style('A1').numFmt).toBe('0.0%');
    expect((screen.getByTestId('ribbon-number-format') as HTMLSelectElement).value).toBe('custom');
  });

  it('asks for the code of a custom number format', async () => {
    const { store, style, type } = await setup();
    type([1, 1], '3');
    act(() => store.select(selectCell(1, 1)));
    choose('ribbon-number-format', 'custom');
    const prompt = store.dialogs.getSnapshot()[0];
    expect(prompt.request).toMatchObject({ kind: 'prompt', label: 'Format code', value: 'General' });
    await act(async () => {
      prompt.answer('0.000');
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(style('A1')).toMatchObject({ numFmt: '0.000', numFmtId: 164 });
    expect(store.client!.cellInfo(0, 'A1').formatted).toBe('3.000');
  });

  it('chooses a font from its list by keyboard and closes the list with Escape', async () => {
    const { style } = await setup();
    const fontButton = screen.getByTestId('ribbon-font');
    expect(fontButton.textContent).toBe(style('A1').fontName);
    fireEvent.click(fontButton);
    const list = screen.getByRole('listbox', { name: 'Font' });
    expect(list.className).toBe('floating-menu combo-menu');
    const first = within(list).getAllByRole('option')[0];
    expect(first.style.fontFamily).toBe('Verdana');
    fireEvent.keyDown(list, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.activeElement).toBe(fontButton);
    fireEvent.keyDown(fontButton, { key: 'ArrowDown' });
    const options = within(screen.getByRole('listbox')).getAllByRole('option');
    const target = options.findIndex((o) => o.textContent === 'Georgia');
    const from = options.findIndex((o) => o.className.includes('is-highlighted'));
    for (let i = from; i !== target; i = (i + 1) % options.length)
      fireEvent.keyDown(screen.getByRole('listbox'), { key: 'ArrowDown' });
    fireEvent.keyDown(screen.getByRole('listbox'), { key: 'Enter' });
    expect(style('A1').fontName).toBe('Georgia');
    expect(screen.getByTestId('ribbon-font').textContent).toBe('Georgia');
  });

  it('opens one colour menu at a time and fills with the chosen swatch, or none', async () => {
    const { style } = await setup();
    fireEvent.click(screen.getByTestId('ribbon-font-color'));
    expect(screen.getByRole('menu', { name: 'Font color' })).toBeTruthy();
    fireEvent.click(screen.getByTestId('ribbon-fill-color'));
    expect(screen.queryByRole('menu', { name: 'Font color' })).toBeNull();
    const menu = screen.getByRole('menu', { name: 'Fill color' });
    expect(within(menu).getAllByRole('menuitem')).toHaveLength(20);
    fireEvent.click(screen.getByTestId('fill-swatch-#FFFF00'));
    expect(style('A1').fill).toBe('#FFFF00');
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(screen.getByTestId('ribbon-fill-color'));
    fireEvent.keyDown(screen.getByRole('menu'), { key: 'Home' });
    fireEvent.keyDown(screen.getByRole('menu'), { key: 'Enter' });
    expect(style('A1').fill).toBeNull();
  });

  it('enables a control exactly when its command is enabled', async () => {
    const { store, type } = await setup();
    fireEvent.click(screen.getByRole('tab', { name: 'Insert' }));
    expect((button('Quick chart') as HTMLButtonElement).disabled).toBe(false);
    // Quick chart over a table of labels and numbers adds one chart.
    for (const [r, label, value] of [
      [1, 'Month', 'Sales'],
      [2, 'Jan', '10'],
      [3, 'Feb', '20'],
    ] as const) {
      type([r, 1], label);
      type([r, 2], value);
    }
    act(() => store.select(extendSelection(selectCell(1, 1), { row: 3, col: 2 })));
    fireEvent.click(button('Quick chart'));
    expect(store.current.status).toBe('A column chart is a clear way to compare these values.');
    const made = store.query<{ charts: { identity: string }[] }>({ op: 'sheetCharts' })!;
    expect(made.charts.map((c) => c.identity)).toEqual(['chart1:0']);
    expect(store.current.selectedChart).toBe('chart1:0');
    expect((button('Templates') as HTMLButtonElement).disabled).toBe(false);
    expect((button('Insert row') as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(screen.getByRole('tab', { name: 'Data' }));
    expect((button('Pivot summary') as HTMLButtonElement).disabled).toBe(false);
    expect((button('Sort A to Z') as HTMLButtonElement).disabled).toBe(false);
  });

  it('binds the view controls: freeze, gridlines, banded rows, zoom and the colour scale', async () => {
    const { store } = await setup();
    act(() => store.select(selectCell(3, 2)));
    fireEvent.click(screen.getByRole('tab', { name: 'View' }));
    fireEvent.click(button('Freeze panes'));
    expect([store.current.layout!.freezeRow, store.current.layout!.freezeCol]).toEqual([2, 1]);
    const grid = within(screen.getByTestId('rcheck-gridlines')).getByRole('checkbox') as HTMLInputElement;
    expect(grid.checked).toBe(true);
    fireEvent.click(grid);
    expect(store.current.layout!.showGridLines).toBe(false);
    expect(grid.checked).toBe(false);
    fireEvent.click(within(screen.getByTestId('rcheck-banded')).getByRole('checkbox'));
    expect(store.current.bandedRows).toBe(true);
    fireEvent.change(screen.getByTestId('ribbon-zoom-slider'), { target: { value: '150' } });
    expect(store.zoom).toBe(1.5);
    expect(screen.getByTestId('ribbon-zoom-label').textContent).toBe('150%');
    fireEvent.click(button('2-color'));
    expect(store.current.colorScale).toMatchObject({ kind: '2', r1: 3, c1: 2 });
    expect(button('2-color').className).toBe('rbtn on');
    fireEvent.click(button('Clear'));
    expect(store.current.colorScale).toBeNull();
  });
});
