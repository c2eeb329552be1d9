// The ribbon in the built UI: every group used as a user would (clicks,
// drop-downs, the floating menus by keyboard), each change saved and read
// back from the written package with ledgerloft-cli.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expectEq, root, startSuite } from './harness.mjs';

const cli = join(process.env.LEDGERLOFT_BUILD_DIR ?? join(root, 'build'), 'bin/ledgerloft-cli');
if (!existsSync(cli)) {
  console.error(`ribbon: ${cli} is missing (make cli)`);
  process.exit(1);
}

const BOOK = '/files/ribbon.xlsx';
const { page, url, scratch, test, tid, waitText, cellText, selectCell, standIn, finish } = await startSuite(
  'ui-ribbon',
  {},
);

const rbtn = (key) => page.locator(tid(`rbtn-${key}`));
const tab = (name) => page.getByRole('tab', { name, exact: true }).click();
const choose = (testId, label) => page.locator(tid(testId)).selectOption({ label });
const pressed = (key) => rbtn(key).getAttribute('aria-pressed');
const disabled = (key) => rbtn(key).isDisabled();
async function selectRange(from, to) {
  await selectCell(from);
  await page.locator(tid(`cell-${to}`)).click({ modifiers: ['Shift'] });
}
async function typeInto(key, value) {
  await selectCell(key);
  await page.keyboard.type(value);
  await page.keyboard.press('Enter');
}

// Saves through the ribbon's Save button and reads the written package back.
let saves = 0;
async function saved() {
  await rbtn('save').click();
  saves += 1;
  await page.waitForFunction(
    ([n]) => window.__standIn.calls.filter((c) => c.cmd === 'write_file_bytes').length >= n,
    [saves],
    { timeout: 10000 },
  );
  const bytes = await standIn((path) => window.__standIn.files.get(path), BOOK);
  const file = join(scratch, 'ribbon.xlsx');
  writeFileSync(file, Buffer.from(bytes));
  return JSON.parse(execFileSync(cli, ['dump', file], { encoding: 'utf8', maxBuffer: 64 << 20 }));
}
const sheetOf = (dump) => dump.sheets[0];
const cellOf = (dump, ref) => sheetOf(dump).cells[ref] ?? {};
const styleOf = (dump, ref) => dump.styles[cellOf(dump, ref).styleId ?? 0];
function expectFields(actual, expected, what) {
  for (const [k, v] of Object.entries(expected)) expectEq(JSON.stringify(actual?.[k]), JSON.stringify(v), `${what}.${k}`);
}

try {
  await page.goto(url);
  await page.waitForSelector('[data-testid="app"][data-engine="ready"]', { timeout: 30000 });
  await page.keyboard.press('Control+n');
  await page.waitForSelector(tid('ribbon'));
  const rows = [
    ['Name', 'Score'],
    ['Cara', '30'],
    ['Abe', '10'],
    ['Eve', '50'],
    ['Bo', '20'],
    ['Dan', '40'],
  ];
  for (const [i, [name, score]] of rows.entries()) {
    await typeInto(`A${i + 1}`, name);
    await typeInto(`B${i + 1}`, score);
  }

  await test('shows six tabs with Home selected and the shared groups first', async () => {
    const tabs = await page.locator('.ribbon-tab').allInnerTexts();
    expectEq(tabs.join('|'), 'Home|Insert|Page Layout|Formulas|Data|View', 'tabs');
    expectEq(await page.locator('.ribbon-tab.active').innerText(), 'Home', 'selected tab');
    const groups = await page.locator('.ribbon-group-label').allInnerTexts();
    expectEq(
      groups.map((g) => g.toLowerCase()).join('|'),
      'file|undo|clipboard|font|alignment|number|styles|cells|editing',
      'Home groups',
    );
    expectEq(await rbtn('bold').getAttribute('title'), 'Bold (Ctrl+B)', 'Bold tooltip');
  });

  await test('File: Save asks for a path the first time and writes the workbook', async () => {
    await standIn((path) => window.__standIn.dialogs.save.push(path), BOOK);
    const dump = await saved();
    await waitText('status-msg', 'Saved ribbon.xlsx');
    expectEq(cellOf(dump, 'B2').value, 30, 'B2 saved');
    expectEq(cellOf(dump, 'A6').value, 'Dan', 'A6 saved');
  });

  await test('Undo: disabled after opening, then undoes and redoes an edit', async () => {
    await standIn((path) => window.__standIn.dialogs.open.push(path), BOOK);
    await rbtn('open').click();
    await waitText('status-msg', '1 sheets · 0 formulas · 100% match cached values');
    expectEq(await disabled('undo'), true, 'Undo after open');
    expectEq(await disabled('redo'), true, 'Redo after open');
    await typeInto('C1', 'x');
    expectEq(await disabled('undo'), false, 'Undo after an edit');
    await rbtn('undo').click();
    expectEq(await cellText('C1'), '', 'C1 after Undo');
    await rbtn('redo').click();
    expectEq(await cellText('C1'), 'x', 'C1 after Redo');
    await rbtn('undo').click();
    expectEq(cellOf(await saved(), 'C1').value, undefined, 'C1 saved');
  });

  await test('Font: every control formats the cell, and the pressed states follow it', async () => {
    await selectCell('A1');
    for (const key of ['bold', 'italic', 'underline', 'strike']) await rbtn(key).click();
    await choose('ribbon-font-size', '14');
    await rbtn('grow-font').click();
    await page.locator(tid('ribbon-font')).click();
    await page.locator(tid('font-option-Georgia')).click();
    await page.locator(tid('ribbon-font-color')).click();
    await page.locator(tid('font-swatch-#C00000')).click();
    await page.locator(tid('ribbon-fill-color')).click();
    await page.locator(tid('fill-swatch-#FFFF00')).click();
    await choose('ribbon-borders', 'All Borders');
    for (const key of ['bold', 'italic', 'underline', 'strike']) expectEq(await pressed(key), 'true', `${key} pressed`);
    expectEq(await page.locator(tid('ribbon-font')).innerText(), 'Georgia', 'font face');
    expectEq(await page.locator(tid('ribbon-font-size')).inputValue(), '15', 'size shown');
    await selectCell('A2');
    expectEq(await pressed('bold'), 'false', 'Bold on A2');
    const dump = await saved();
    expectFields(
      styleOf(dump, 'A1'),
      { bold: true, italic: true, underline: true, strike: true, fontSize: 15, fontName: 'Georgia', fontColor: '#C00000', fill: '#FFFF00' },
      'A1',
    );
    expectEq(Object.keys(styleOf(dump, 'A1').border).sort().join(','), 'bottom,left,right,top', 'A1 borders');
  });

  await test('Alignment: horizontal, vertical, wrap and Merge & Center', async () => {
    await selectCell('B2');
    await rbtn('align-center').click();
    await rbtn('valign-top').click();
    await rbtn('wrap').click();
    expectEq(await pressed('align-center'), 'true', 'Center pressed');
    expectEq(await pressed('align-left'), 'false', 'Left not pressed');
    await selectRange('D1', 'E1');
    await rbtn('merge').click();
    const dump = await saved();
    expectFields(styleOf(dump, 'B2'), { hAlign: 'center', vAlign: 'top', wrap: true }, 'B2');
    expectEq(sheetOf(dump).merges.length, 1, 'one merge');
    expectFields(sheetOf(dump).merges[0], { r1: 1, c1: 4, r2: 1, c2: 5 }, 'merge');
    expectEq(styleOf(dump, 'D1').hAlign, 'center', 'merged cell centred');
  });

  await test('Number: the format list, the quick buttons, decimals and a custom code', async () => {
    await selectCell('B3');
    await choose('ribbon-number-format', 'Percent');
    await waitText('cell-B3', '1000%');
    await selectCell('B4');
    await rbtn('currency').click();
    await selectCell('B5');
    await rbtn('comma').click();
    await rbtn('inc-decimals').click();
    await selectCell('B6');
    await rbtn('percent').click();
    await rbtn('dec-decimals').click();
    await selectCell('B2');
    await choose('ribbon-number-format', 'Custom');
    await page.waitForSelector(tid('prompt-dialog'));
    await page.locator(tid('prompt-input')).fill('0.000');
    await page.keyboard.press('Enter');
    await waitText('cell-B2', '30.000');
    expectEq(await page.locator(tid('ribbon-number-format')).inputValue(), 'custom', 'Custom shown');
    await selectCell('B3');
    expectEq(await page.locator(tid('ribbon-number-format')).inputValue(), 'percent', 'Percent shown');
    const dump = await saved();
    // A code of the workbook's own gets an id from 164 up in the package.
    expectFields(styleOf(dump, 'B2'), { numFmt: '0.000' }, 'B2');
    if (!(styleOf(dump, 'B2').numFmtId >= 164)) throw new Error(`B2 format id ${styleOf(dump, 'B2').numFmtId}`);
    expectFields(styleOf(dump, 'B3'), { numFmt: '0%', numFmtId: 9 }, 'B3');
    expectFields(styleOf(dump, 'B4'), { numFmt: '"$"#,##0.00' }, 'B4');
    expectFields(styleOf(dump, 'B5'), { numFmt: '#,##0.000' }, 'B5');
    expectFields(styleOf(dump, 'B6'), { numFmt: '0%' }, 'B6');
  });

  await test('Styles: a cell style, and a quick rule chosen twice in a row is two edits', async () => {
    await selectCell('A3');
    await choose('ribbon-cell-styles', 'Good');
    expectEq(await page.locator(tid('ribbon-cell-styles')).inputValue(), '', 'back to the placeholder');
    expectFields(styleOf(await saved(), 'A3'), { fill: '#C6EFCE', fontColor: '#006100' }, 'A3');
    // The fill button shows the active cell's displayed fill, conditional
    // formats included: white before the rule, the rule's fill after it.
    const fillShown = () => page.locator(`${tid('ribbon-fill-color')} .fill-face`).evaluate((e) => e.style.background);
    await selectRange('B2', 'B6');
    const plain = await fillShown();
    await choose('ribbon-cf', 'Top 10');
    expectEq(await page.locator(tid('ribbon-cf')).inputValue(), '', 'back to the placeholder');
    await choose('ribbon-cf', 'Top 10');
    const ruled = await fillShown();
    if (ruled === plain) throw new Error(`the quick rule does not show: fill ${ruled}`);
    await rbtn('undo').click();
    expectEq(await fillShown(), ruled, 'one rule left after one undo');
    await rbtn('undo').click();
    expectEq(await fillShown(), plain, 'no rule after two undos');
    await rbtn('redo').click();
    await rbtn('redo').click();
    expectEq(await fillShown(), ruled, 'redone');

    // A rule that asks for its value; then every rule read back from the file.
    await selectRange('B2', 'B6');
    await choose('ribbon-cf', 'Highlight greater than…');
    await page.waitForSelector(tid('prompt-dialog'));
    expectEq(await page.locator(tid('prompt-input')).inputValue(), '0', 'the value offered');
    await page.locator(tid('prompt-input')).fill('25');
    await page.keyboard.press('Enter');
    await page.waitForSelector(tid('prompt-dialog'), { state: 'detached' });
    const rulesOf = (dump) =>
      sheetOf(dump).cf.map((r) => ({
        type: r.type,
        operator: r.operator,
        formula: r.formula,
        rank: r.rank,
        ranges: r.ranges.map((x) => [x.r1, x.c1, x.r2, x.c2].join(',')),
        fill: r.dxf.fill,
        fontColor: r.dxf.fontColor,
      }));
    const top10 = {
      type: 'top10',
      operator: null,
      formula: null,
      rank: 10,
      ranges: ['2,2,6,2'],
      fill: '#FFEB9C',
      fontColor: '#9C5700',
    };
    const greater = {
      type: 'cellIs',
      operator: 'greaterThan',
      formula: '25',
      rank: null,
      ranges: ['2,2,6,2'],
      fill: '#FFC7CE',
      fontColor: '#9C0006',
    };
    // The rule added last comes first.
    expectEq(JSON.stringify(rulesOf(await saved())), JSON.stringify([greater, top10, top10]), 'rules saved');
    // Clearing the rules over one cell of their range removes them over all of it.
    await selectCell('B4');
    await choose('ribbon-cf', 'Clear rules in selection');
    expectEq(sheetOf(await saved()).cf.length, 0, 'rules after clearing B4');
  });

  await test('Clipboard: copy and paste, and the painter stays on until toggled off', async () => {
    await selectCell('A4');
    await rbtn('copy').click();
    await selectCell('C4');
    await rbtn('paste').click();
    await waitText('cell-C4', 'Eve');
    await selectCell('A1');
    await rbtn('painter').click();
    expectEq(await pressed('painter'), 'true', 'painter pressed');
    await page.locator(tid('cell-C5')).click();
    await page.locator(tid('cell-C6')).click();
    await rbtn('painter').click();
    expectEq(await pressed('painter'), 'false', 'painter off');
    const dump = await saved();
    expectEq(cellOf(dump, 'C4').value, 'Eve', 'C4 pasted');
    expectFields(styleOf(dump, 'C6'), { bold: true, fontName: 'Georgia' }, 'C6 painted');
  });

  await test('Cells: insert and delete rows and columns, width and autofit', async () => {
    await selectCell('A2');
    await rbtn('ins-row').click();
    await waitText('cell-A3', 'Cara');
    await rbtn('del-row').click();
    await waitText('cell-A2', 'Cara');
    await selectCell('C1');
    await rbtn('ins-col').click();
    await rbtn('del-col').click();
    await selectCell('A1');
    await rbtn('col-width').click();
    await page.waitForSelector(tid('prompt-dialog'));
    await page.locator(tid('prompt-input')).fill('20');
    await page.keyboard.press('Enter');
    await page.waitForSelector(tid('prompt-dialog'), { state: 'detached' });
    await selectCell('B1');
    await rbtn('fit-col').click();
    const dump = await saved();
    expectEq(cellOf(dump, 'A2').value, 'Cara', 'A2 after insert and delete');
    expectEq(cellOf(dump, 'C4').value, 'Eve', 'C4 after inserting and deleting column C');
    const widthOfA = sheetOf(dump).columns.find((c) => c.min <= 1 && c.max >= 1)?.width;
    expectEq(widthOfA, 20, 'width of A');
  });

  await test('Numbers too wide for their column show "#" or fewer digits, never another number', async () => {
    const widthOf = async (key, chars) => {
      await selectCell(key);
      await rbtn('col-width').click();
      await page.waitForSelector(tid('prompt-dialog'));
      await page.locator(tid('prompt-input')).fill(String(chars));
      await page.keyboard.press('Enter');
      await page.waitForSelector(tid('prompt-dialog'), { state: 'detached' });
    };
    // Away from the table the sort below works on.
    await typeInto('F12', '120000');
    await selectCell('F12');
    await rbtn('currency').click();
    await typeInto('G12', '12345678901234.5');
    await widthOf('F12', 20);
    const wide = await cellText('F12');
    if (!/^\$120,000(\.00)?$/.test(wide)) throw new Error(`wide F12 shows ${JSON.stringify(wide)}`);
    await widthOf('F12', 3);
    await widthOf('G12', 6);
    const money = await cellText('F12');
    if (!/^#+$/.test(money)) throw new Error(`narrow F12 shows ${JSON.stringify(money)}`);
    const general = await cellText('G12');
    if (!/^\d(\.\d+)?E\+13$/.test(general)) throw new Error(`narrow G12 shows ${JSON.stringify(general)}`);
    const dump = await saved();
    expectEq(cellOf(dump, 'G12').value, 12345678901234.5, 'G12 keeps every digit');
  });

  await test('Editing: AutoSum, a function from the list, sort, filter and clear', async () => {
    await selectCell('B7');
    await rbtn('autosum').click();
    await selectCell('C7');
    await choose('ribbon-function', 'AVERAGE');
    await page.waitForSelector('[data-testid="app"][data-editing="1"]');
    await page.keyboard.type('B2:B6)');
    await page.keyboard.press('Enter');
    await selectCell('A3');
    await rbtn('sort-az').click();
    await waitText('cell-A2', 'Abe');
    // Filter only says that it is not there yet: it changes nothing that is saved.
    const before = await saved();
    const bytesBefore = readFileSync(join(scratch, 'ribbon.xlsx'));
    await rbtn('filter').click();
    await waitText('status-msg', 'AutoFilter is not available yet.');
    const after = await saved();
    expectEq(sheetOf(after).autoFilter, null, 'no auto-filter saved');
    expectEq(JSON.stringify(after.sheets), JSON.stringify(before.sheets), 'the sheet after Filter');
    expectEq(Buffer.compare(readFileSync(join(scratch, 'ribbon.xlsx')), bytesBefore), 0, 'the file after Filter');
    await selectCell('C4');
    await choose('ribbon-clear', 'Clear Contents');
    const dump = await saved();
    expectEq(cellOf(dump, 'B7').formula, 'SUM(B2:B6)', 'B7 formula');
    expectEq(cellOf(dump, 'C7').formula, 'AVERAGE(B2:B6)', 'C7 formula');
    expectEq(cellOf(dump, 'C7').value, 30, 'C7 value');
    expectEq(['A2', 'A3', 'A4', 'A5', 'A6'].map((r) => cellOf(dump, r).value).join(','), 'Abe,Bo,Cara,Dan,Eve', 'sorted');
    expectEq(cellOf(dump, 'B2').value, 10, 'scores moved with their names');
    expectEq(cellOf(dump, 'C4').value, undefined, 'C4 cleared');
  });

  await test('Insert: a quick chart of the table, saved and undone; rows and columns; templates are on', async () => {
    await tab('Insert');
    const groups = await page.locator('.ribbon-group-label').allInnerTexts();
    expectEq(groups.map((g) => g.toLowerCase()).join('|'), 'file|undo|clipboard|cells|charts|workbook', 'Insert groups');
    expectEq(await disabled('quick-chart'), false, 'Quick chart');
    expectEq(await disabled('templates'), false, 'Templates');
    await selectRange('A1', 'B6');
    await rbtn('quick-chart').click();
    await waitText('status-msg', 'A column chart is a clear way to compare these values.');
    await page.locator(tid('chart-chart1:0')).waitFor();
    const charts = sheetOf(await saved()).charts;
    expectEq(charts.length, 1, 'charts saved');
    expectEq(charts[0].type, 'column', 'chart type');
    expectEq(JSON.stringify(charts[0].series.map((x) => [x.catRef, x.valRef])), JSON.stringify([["'Sheet1'!A2:A6", "'Sheet1'!B2:B6"]]), 'series');
    await rbtn('undo').click();
    await page.locator(tid('chart-chart1:0')).waitFor({ state: 'detached' });
    expectEq(sheetOf(await saved()).charts.length, 0, 'undone chart gone from the file');
    await selectCell('A1');
    await rbtn('insert-row').click();
    await rbtn('insert-column').click();
    await waitText('cell-B2', 'Name');
    const dump = await saved();
    expectEq(cellOf(dump, 'B2').value, 'Name', 'moved by the inserts');
    await rbtn('undo').click();
    await rbtn('undo').click();
    await waitText('cell-A1', 'Name');
  });

  await test('Page Layout: the Gridlines check box turns the sheet gridlines off', async () => {
    await tab('Page Layout');
    const box = page.locator(tid('rcheck-gridlines')).getByRole('checkbox');
    expectEq(await box.isChecked(), true, 'checked');
    expectEq(await disabled('page-setup'), false, 'Page setup');
    await box.click();
    expectEq(await box.isChecked(), false, 'unchecked');
    expectEq(sheetOf(await saved()).showGridLines, false, 'showGridLines saved');
    await box.click();
  });

  await test('Formulas: each function button starts that function in the active cell', async () => {
    await tab('Formulas');
    await selectCell('D7');
    await rbtn('fn-MAX').click();
    await page.waitForSelector('[data-testid="app"][data-editing="1"]');
    expectEq(await page.locator(tid('formula-input')).inputValue(), '=MAX(', 'editor text');
    await page.keyboard.type('B2:B6)');
    await page.keyboard.press('Enter');
    const dump = await saved();
    expectEq(cellOf(dump, 'D7').value, 50, 'D7 value');
  });

  await test('Data: sort descending; the dialogs of the other features are on', async () => {
    await tab('Data');
    for (const key of ['edit-links', 'import-csv', 'pivot', 'validation'])
      expectEq(await disabled(key), false, `${key} enabled`);
    // The totals row goes first: sorted with the scores it would sum itself.
    await selectRange('A7', 'D7');
    await tab('Home');
    await choose('ribbon-clear', 'Clear All');
    await tab('Data');
    await selectCell('B3');
    await rbtn('sort-za').click();
    await page.waitForFunction(() => document.querySelector('[data-testid="cell-B2"]')?.textContent.includes('50'));
    const dump = await saved();
    expectEq(['B2', 'B3', 'B4'].map((r) => cellOf(dump, r).value).join(','), '50,40,30', 'sorted descending');
  });

  await test('View: freeze panes, zoom, banded rows and the colour scale', async () => {
    await tab('View');
    await selectCell('B2');
    await rbtn('freeze').click();
    let dump = await saved();
    expectEq(`${sheetOf(dump).freezeRow},${sheetOf(dump).freezeCol}`, '1,1', 'frozen at B2');
    await rbtn('freeze-row').click();
    dump = await saved();
    expectEq(`${sheetOf(dump).freezeRow},${sheetOf(dump).freezeCol}`, '1,0', 'top row');
    await rbtn('unfreeze').click();
    dump = await saved();
    expectEq(`${sheetOf(dump).freezeRow},${sheetOf(dump).freezeCol}`, '0,0', 'unfrozen');
    await page.locator(tid('ribbon-zoom-slider')).fill('150');
    await waitText('ribbon-zoom-label', '150%');
    expectEq(await page.getAttribute(tid('app'), 'data-zoom'), '150', 'zoom applied');
    await page.locator(tid('ribbon-zoom-slider')).fill('100');
    await page.locator(tid('rcheck-banded')).getByRole('checkbox').click();
    expectEq(await page.evaluate(() => localStorage.getItem('tallyvane.bandedRows')), '1', 'banded stored');
    await selectRange('B2', 'B6');
    await rbtn('scale-2').click();
    expectEq(await pressed('scale-2'), 'true', '2-color pressed');
    const low = await page.locator(tid('cell-B6')).evaluate((e) => getComputedStyle(e).backgroundColor);
    const high = await page.locator(tid('cell-B2')).evaluate((e) => getComputedStyle(e).backgroundColor);
    if (low === high) throw new Error(`the scale draws B2 and B6 alike: ${low}`);
    await rbtn('scale-clear').click();
    expectEq(await pressed('scale-2'), 'false', '2-color after Clear');
    await page.locator(tid('rcheck-banded')).getByRole('checkbox').click();
  });

  await test('keyboard: tabs by arrows, the font list and a colour menu by keys, Escape closes', async () => {
    await page.getByRole('tab', { name: 'View', exact: true }).focus();
    await page.keyboard.press('ArrowRight');
    expectEq(await page.locator('.ribbon-tab.active').innerText(), 'Home', 'wrapped to Home');
    expectEq(await page.evaluate(() => document.activeElement?.textContent), 'Home', 'focus on the tab');
    await selectCell('A5');
    await page.locator(tid('ribbon-font')).focus();
    await page.keyboard.press('ArrowDown');
    await page.waitForSelector(`${tid('font-menu')}[data-placed="1"]`);
    expectEq(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'listbox', 'list focused');
    await page.keyboard.press('Escape');
    await page.waitForSelector(tid('font-menu'), { state: 'detached' });
    expectEq(await page.evaluate(() => document.activeElement?.dataset.testid), 'ribbon-font', 'focus back');
    await page.keyboard.press('Enter');
    await page.waitForSelector(`${tid('font-menu')}[data-placed="1"]`);
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForSelector(tid('font-menu'), { state: 'detached' });
    expectEq(await page.locator(tid('ribbon-font')).innerText(), 'Arial', 'chosen by keys');
    // Tab order: from the font button on to the size list.
    await page.keyboard.press('Tab');
    expectEq(await page.evaluate(() => document.activeElement?.dataset.testid), 'ribbon-font-size', 'next stop');
    await page.locator(tid('ribbon-fill-color')).focus();
    await page.keyboard.press(' ');
    await page.waitForSelector(`${tid('fill-color-menu')}[data-placed="1"]`);
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Enter');
    await page.waitForSelector(tid('fill-color-menu'), { state: 'detached' });
    // A press outside closes a menu without choosing.
    await page.locator(tid('ribbon-font-color')).click();
    await page.waitForSelector(tid('font-color-menu'));
    await page.locator(tid('cell-E9')).click();
    await page.waitForSelector(tid('font-color-menu'), { state: 'detached' });
    const dump = await saved();
    // Row 2 of seven swatches, second column: the ninth fill.
    expectFields(styleOf(dump, 'A5'), { fontName: 'Arial', fill: '#0070C0', fontColor: '#000000' }, 'A5');
  });

  await test('a screen reader user formats a cell through the buttons’ accessible names', async () => {
    await selectCell('A6');
    await page.getByRole('tab', { name: 'Home', exact: true }).click();
    const bold = page.getByRole('button', { name: 'Bold', exact: true });
    await bold.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Right', exact: true }).press(' ');
    await page.getByRole('combobox', { name: 'Number format' }).selectOption({ label: 'Percent' });
    const dump = await saved();
    expectFields(styleOf(dump, 'A6'), { bold: true, hAlign: 'right', numFmt: '0%' }, 'A6');
  });

  await test('the floating menu stays inside a short window', async () => {
    await page.setViewportSize({ width: 700, height: 260 });
    await page.locator(tid('ribbon-font')).click();
    await page.waitForSelector(`${tid('font-menu')}[data-placed="1"]`);
    const box = await page.locator(tid('font-menu')).boundingBox();
    if (box.y < 8 || box.y + box.height > 260 - 8 + 0.5 || box.x + box.width > 700 - 8 + 0.5)
      throw new Error(`menu at ${JSON.stringify(box)} leaves the window's margins`);
    await page.keyboard.press('Escape');
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  await test('both appearances draw the ribbon with the theme colours', async () => {
    await selectCell('A1');
    const colours = async () =>
      page.evaluate(() => {
        const ribbon = getComputedStyle(document.querySelector('.ribbon'));
        const on = getComputedStyle(document.querySelector('.rbtn.on'));
        return {
          raised: getComputedStyle(document.getElementById('raised-probe')).backgroundColor,
          ribbon: ribbon.backgroundColor,
          onBorder: on.borderTopColor,
        };
      });
    await page.evaluate(() => {
      const probe = document.createElement('div');
      probe.id = 'raised-probe';
      probe.style.background = 'var(--bg-raised)';
      document.body.append(probe);
    });
    await page.locator(tid('appearance-light')).click();
    const light = await colours();
    await page.locator(tid('ribbon')).screenshot({ path: join(scratch, 'ribbon-light.png') });
    await page.locator(tid('appearance-dark')).click();
    const dark = await colours();
    await page.locator(tid('ribbon')).screenshot({ path: join(scratch, 'ribbon-dark.png') });
    if (light.ribbon === dark.ribbon) throw new Error(`the ribbon is ${light.ribbon} in both appearances`);
    expectEq(dark.ribbon, dark.raised, 'dark ribbon background');
    expectEq(light.ribbon, light.raised, 'light ribbon background');
    if (light.onBorder === dark.onBorder && light.onBorder === 'rgba(0, 0, 0, 0)') throw new Error('no pressed border');
    await page.locator(tid('appearance-system')).click();
  });
  await test('every palette variable of the 14 palette and theme pairs, as the browser computes it', async () => {
    const [header, ...rows] = readFileSync(join(root, 'ui/src/appearance/testdata/palette_variables.tsv'), 'utf8')
      .trimEnd()
      .split('\n')
      .map((l) => l.split('\t'));
    expectEq(rows.length, 14, 'rows of the table');
    const names = header.slice(2);
    const rgb = (hex) => {
      let h = hex.slice(1);
      if (h.length === 3) h = [...h].map((c) => c + c).join('');
      return `rgb(${[0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16)).join(', ')})`;
    };
    const mismatches = [];
    for (const [palette, theme, ...values] of rows) {
      // Each variable drawn as a background, so equal colours compare equal
      // however the sheet spells them.
      const computed = await page.evaluate(
        ({ palette, theme, names }) => {
          const root = document.documentElement;
          root.dataset.palette = palette;
          root.dataset.theme = theme;
          const probe = document.createElement('div');
          document.body.append(probe);
          const out = names.map((n) => {
            probe.style.background = `var(${n})`;
            return getComputedStyle(probe).backgroundColor;
          });
          probe.remove();
          return out;
        },
        { palette, theme, names },
      );
      names.forEach((n, i) => {
        if (computed[i] !== rgb(values[i])) mismatches.push(`${palette}/${theme} ${n}: ${computed[i]} != ${values[i]}`);
      });
    }
    if (mismatches.length) throw new Error(`${mismatches.length} variables differ: ${mismatches.slice(0, 3).join('; ')}`);
    await page.reload();
    await page.waitForSelector('[data-testid="app"][data-engine="ready"]', { timeout: 30000 });
  });
} finally {
  await finish();
}
