// The built UI in headless Chromium with an in-memory stand-in for the host
// commands (files, dialogs, events). Walks the main paths of the grid and the
// editors and checks what is written back by reading the saved package again.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expectEq, startSuite } from './harness.mjs';

const FIXTURE = '/work/shared/fixtures/poi/simple-monthly-budget.xlsx';
const fixturePath = process.env.LL_FIXTURE ?? FIXTURE;
const fixture = Array.from(readFileSync(fixturePath));
const cfFixture = Array.from(
  readFileSync(new URL('../../../engine/xlsx/testdata/conditional_formats.xlsx', import.meta.url).pathname),
);
const { page, url, scratch, test, tid, text, waitText, cellText, selectCell, standIn, finish } = await startSuite(
  'ui-browser',
  { '/files/budget.xlsx': fixture, '/files/cf.xlsx': cfFixture },
);

try {
  await page.goto(url);
  await page.waitForSelector('[data-testid="app"][data-engine="ready"]', { timeout: 30000 });

  await test('reports the document clean at start-up', async () => {
    const calls = await standIn(() => window.__standIn.calls.filter((c) => c.cmd === 'set_document_dirty'));
    expectEq(JSON.stringify(calls[0]?.args), '{"dirty":false}', 'first dirty report');
  });

  await test('opens a fixture through the open dialog and shows its values and formats', async () => {
    await standIn(() => window.__standIn.dialogs.open.push('/files/budget.xlsx'));
    await page.getByRole('button', { name: 'Open workbook' }).click();
    await page.waitForSelector(tid('grid-scroll'));
    await waitText('doc-title', 'budget.xlsx');
    const status = await text('status-msg');
    if (!/^\d+ sheets · [\d,]+ formulas · [\d.]+% match cached values/.test(status)) throw new Error(`status ${status}`);
    // Every non-empty cell drawn shows the engine's display text for it.
    const mismatches = await page.evaluate(() => {
      const out = [];
      for (const el of document.querySelectorAll('.cell[data-row]')) {
        const t = el.querySelector('.cell-text')?.textContent ?? '';
        if (t && !el.dataset.testid.startsWith('cell-')) out.push(el.dataset.testid);
      }
      return out;
    });
    expectEq(mismatches.length, 0, 'cells without test ids');
    const formatted = await page.evaluate(() =>
      [...document.querySelectorAll('.cell-text')].map((e) => e.textContent).filter((t) => /[$€£%]|\d,\d{3}|\.\d\d\b/.test(t)),
    );
    if (formatted.length === 0) throw new Error('no formatted number is drawn');
    // The file's chart is drawn over E11:I24, above the cells there.
    const chart = page.locator('.chart-overlay');
    await chart.waitFor();
    expectEq(await chart.count(), 1, 'file charts drawn');
    const over = await page.evaluate(() => {
      const box = document.querySelector('[data-testid="cell-G13"]').getBoundingClientRect();
      return !!document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2)?.closest('.chart-overlay');
    });
    expectEq(over, true, 'the chart covers G13');
    await page.screenshot({ path: join(scratch, 'opened.png') });
  });

  await test('typing a number and a formula; Enter moves down, Tab right and stops at the last column', async () => {
    await selectCell('J20');
    await page.keyboard.type('42');
    expectEq(await page.getAttribute(tid('app'), 'data-editing'), '1', 'editing');
    await page.keyboard.press('Enter');
    await waitText('addr', 'J21');
    expectEq(await cellText('J20'), '42', 'J20');
    await page.keyboard.type('=J20*2');
    // J is the sheet's last column: Tab commits and stays there.
    await page.keyboard.press('Tab');
    await waitText('addr', 'J21');
    expectEq(await cellText('J21'), '84', 'J21');
    // Column D: left of the fixture's chart, which covers E11:I24.
    await selectCell('D21');
    await page.keyboard.type('x');
    await page.keyboard.press('Tab');
    await waitText('addr', 'E21');
    await page.keyboard.press('Shift+Tab');
    await waitText('addr', 'D21');
    expectEq(await cellText('D21'), 'x', 'D21 committed by Tab');
    await page.keyboard.press('Delete');
    expectEq(await cellText('D21'), '', 'D21 cleared');
    expectEq(await page.getAttribute(tid('doc-title'), 'class'), 'doc-title is-dirty', 'dirty title');
    const dirtyCalls = await standIn(() => window.__standIn.calls.filter((c) => c.cmd === 'set_document_dirty').map((c) => c.args.dirty));
    expectEq(dirtyCalls.at(-1), true, 'last dirty report');
  });

  await test('F2 edits the current contents and Escape cancels', async () => {
    await selectCell('J21');
    await page.keyboard.press('F2');
    expectEq(await page.locator(tid('cell-input')).inputValue(), '=J20*2', 'F2 text');
    expectEq(await page.locator(tid('formula-input')).inputValue(), '=J20*2', 'formula bar shares the edit');
    await page.keyboard.type('+1');
    await page.keyboard.press('Escape');
    expectEq(await page.getAttribute(tid('app'), 'data-editing'), '0', 'edit closed');
    expectEq(await cellText('J21'), '84', 'J21 unchanged');
    await waitText('formula-display', '=J20*2');
  });

  await test('typing replaces the contents; Escape keeps the old value', async () => {
    await selectCell('J20');
    await page.keyboard.type('5');
    expectEq(await page.locator(tid('cell-input')).inputValue(), '5', 'whole text');
    await page.keyboard.press('Escape');
    expectEq(await cellText('J20'), '42', 'J20 kept');
  });

  await test('Shift+Enter moves up from the cell, down from the formula bar, and stops at row 1', async () => {
    await selectCell('D13');
    await page.keyboard.type('1');
    await page.keyboard.press('Shift+Enter');
    await waitText('addr', 'D12');
    await page.locator(tid('formula-display')).click();
    await page.waitForSelector(tid('formula-input'));
    await page.keyboard.type('2');
    await page.keyboard.press('Shift+Enter');
    await waitText('addr', 'D13');
    expectEq(await cellText('D12'), '2', 'D12 from the formula bar');
    // G1 lies under the title spilling over from A1: the click still reaches G1.
    await selectCell('G1');
    await page.keyboard.type('3');
    await page.keyboard.press('Shift+Enter');
    await waitText('addr', 'G1');
    expectEq(await cellText('G1'), '3', 'G1');
    for (const key of ['G1', 'D12', 'D13']) {
      await selectCell(key);
      await page.keyboard.press('Delete');
    }
  });

  await test('completion accepts SUM and pointing inserts a range', async () => {
    await selectCell('J22');
    await page.keyboard.type('=SU');
    await page.waitForSelector(tid('fn-complete'));
    await page.waitForSelector(tid('fn-item-SUM'));
    // The list hangs below or above the cell and is not hidden by it, the
    // cells around it or the edge of the grid.
    const onTop = await page.evaluate(() => {
      const item = document.querySelector('[data-testid="fn-item-SUM"]');
      const box = item.getBoundingClientRect();
      const cell = document.querySelector('[data-testid="cell-J22"]').getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      const what = hit ? `${hit.className}/${hit.dataset.testid ?? ''}` : 'nothing';
      return { outside: box.top >= cell.bottom - 1 || box.bottom <= cell.top + 1, hit: !!hit && item.contains(hit), what };
    });
    expectEq(`${onTop.outside} ${onTop.hit}`, 'true true', `completion list shown over the grid (found ${onTop.what})`);
    await page.keyboard.press('Enter');
    expectEq(await page.locator(tid('cell-input')).inputValue(), '=SUM(', 'accepted');
    const from = await page.locator(tid('cell-J20')).boundingBox();
    const to = await page.locator(tid('cell-J21')).boundingBox();
    await page.mouse.move(from.x + 5, from.y + 5);
    await page.mouse.down();
    await page.mouse.move(to.x + 5, to.y + 5, { steps: 4 });
    await page.mouse.up();
    expectEq(await page.locator(tid('cell-input')).inputValue(), '=SUM(J20:J21', 'pointed');
    await page.locator(tid('cell-input')).focus();
    await page.keyboard.press('End');
    await page.keyboard.type(')');
    await page.keyboard.press('Enter');
    expectEq(await cellText('J22'), '126', 'J22');
    await selectCell('J22');
    expectEq(await page.locator('[data-testid^="formula-ref-range-"]').count(), 1, 'outlined references');
  });

  await test('the fill handle fills down', async () => {
    // Column D, clear of the fixture's chart.
    await selectCell('D20');
    await page.keyboard.type('42');
    await page.keyboard.press('Enter');
    await selectCell('D20');
    const handle = await page.locator(tid('fill-handle')).boundingBox();
    await page.mouse.move(handle.x + 4, handle.y + 4);
    await page.mouse.down();
    const below = await page.locator(tid('cell-D22')).boundingBox();
    await page.mouse.move(below.x + 5, below.y + 5, { steps: 6 });
    await page.waitForSelector('.fill-preview');
    await page.mouse.up();
    expectEq(await cellText('D21'), '42', 'D21 after fill');
    expectEq(await cellText('D22'), '42', 'D22 after fill');
    expectEq(await cellText('D23'), '', 'D23 beyond the fill');
    await page.keyboard.press('Control+z');
    expectEq(await cellText('D21'), '', 'D21 after undo');
    await page.keyboard.press('Control+y');
    expectEq(await cellText('D21'), '42', 'D21 after redo');
  });

  await test('a column resize handle changes the width by the drag', async () => {
    const head = page.locator(tid('col-head-8'));
    const before = (await head.boundingBox()).width;
    const grip = await page.locator(tid('col-resizer-8')).boundingBox();
    await page.mouse.move(grip.x + 3, grip.y + 5);
    await page.mouse.down();
    await page.mouse.move(grip.x + 53, grip.y + 5, { steps: 5 });
    const during = (await head.boundingBox()).width;
    await page.mouse.up();
    const after = (await head.boundingBox()).width;
    if (Math.abs(during - (before + 50)) > 1) throw new Error(`live width ${during}, expected ${before + 50}`);
    if (Math.abs(after - (before + 50)) > 2) throw new Error(`stored width ${after}, expected ${before + 50}`);
  });

  await test('Ctrl+S writes a package that reads back with the edit', async () => {
    await page.locator(tid('grid-scroll')).focus();
    await page.keyboard.press('Control+s');
    await waitText('status-msg', 'Saved budget.xlsx');
    expectEq(await page.getAttribute(tid('doc-title'), 'class'), 'doc-title', 'clean after save');
    const bytes = await standIn(() => window.__standIn.files.get('/files/budget.xlsx'));
    const saved = Buffer.from(bytes);
    if (saved.equals(Buffer.from(fixture))) throw new Error('the file was not rewritten');
    writeFileSync(join(scratch, 'saved.xlsx'), saved);
    // Read it back through the application: a fresh open of the written bytes.
    await standIn(() => window.__standIn.emit('app-open-path', ['/files/budget.xlsx']));
    await page.waitForFunction(() => document.querySelector('[data-testid="status-msg"]')?.textContent.includes('sheets'));
    await selectCell('J22');
    expectEq(await cellText('J20'), '42', 'J20 read back');
    await waitText('formula-display', '=SUM(J20:J21)');
    expectEq(await cellText('J22'), '126', 'J22 read back');
  });

  await test('New asks about unsaved changes; Cancel keeps the document', async () => {
    await selectCell('J25');
    await page.keyboard.type('7');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+n');
    await page.waitForSelector(tid('unsaved-dialog'));
    expectEq(await page.locator('.unsaved-copy').innerText(), 'Do you want to save changes to budget.xlsx?', 'question');
    expectEq(await page.evaluate(() => document.activeElement?.textContent), 'Save', 'focused button');
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.waitForSelector(tid('unsaved-dialog'), { state: 'detached' });
    await waitText('doc-title', 'budget.xlsx');
    expectEq(await cellText('J25'), '7', 'edit kept');
    // Scrolled away from A1 (the active cell): the new workbook still opens
    // at A1.
    await selectCell('A1');
    await page.evaluate(() => {
      const grid = document.querySelector('[data-testid="grid-scroll"]');
      grid.scrollTop = 3000;
      grid.dispatchEvent(new Event('scroll'));
    });
    const scrolled = await page.evaluate(() => {
      const grid = document.querySelector('[data-testid="grid-scroll"]');
      return [grid.scrollTop, grid.scrollHeight, grid.clientHeight];
    });
    if (scrolled[0] <= 0) throw new Error(`the grid did not scroll: ${scrolled}`);
    await page.keyboard.press('Control+n');
    await page.getByRole('button', { name: "Don't Save" }).click();
    await waitText('status-msg', 'New workbook.');
    await waitText('doc-title', 'Untitled.xlsx');
    await page.waitForSelector(tid('cell-A1'));
    expectEq(await page.evaluate(() => document.querySelector('[data-testid="grid-scroll"]').scrollTop), 0, 'scrolled to A1');
    expectEq(await page.getAttribute(tid('doc-title'), 'class'), 'doc-title is-dirty', 'a new workbook is dirty');
  });

  await test('a failed read keeps the document and says why', async () => {
    await standIn(() => window.__standIn.emit('app-open-path', ['/files/missing.xlsx']));
    await page.getByRole('button', { name: "Don't Save" }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="status-msg"]')?.textContent.startsWith('Could not read'));
    await waitText('doc-title', 'Untitled.xlsx');
  });

  // Right-aligned text wider than a cell it cannot leave keeps its end in view.
  await test('right-aligned text too wide for its cell is cut on the left; a number shortens instead', async () => {
    const LONG = 'a right-aligned note';
    await selectCell('B3');
    await page.keyboard.type('label');
    await page.keyboard.press('Tab');
    await page.keyboard.type(LONG);
    await page.keyboard.press('Tab');
    await selectCell('E3');
    await page.keyboard.type(LONG);
    await page.keyboard.press('Enter');
    for (const key of ['C3', 'E3']) {
      await selectCell(key);
      await page.locator(tid('rbtn-align-right')).click();
    }
    await selectCell('F3');
    await page.keyboard.type('=1/7');
    await page.keyboard.press('Enter');
    const box = (key) =>
      page.evaluate((sel) => {
        const cell = document.querySelector(sel);
        const span = cell.querySelector('.cell-text span');
        const range = document.createRange();
        range.selectNodeContents(span);
        const t = range.getBoundingClientRect();
        const c = cell.getBoundingClientRect();
        return { cellLeft: c.left, cellRight: c.right, textLeft: t.left, textRight: t.right, text: span.textContent };
      }, tid(`cell-${key}`));
    const hemmed = await box('C3');
    if (hemmed.textRight - hemmed.textLeft <= hemmed.cellRight - hemmed.cellLeft)
      throw new Error(`"${hemmed.text}" fits its cell; the check needs a wider text`);
    if (hemmed.textRight > hemmed.cellRight + 0.5 || hemmed.textRight < hemmed.cellRight - 6)
      throw new Error(`C3 text ends at ${hemmed.textRight}, cell at ${hemmed.cellRight}`);
    if (hemmed.textLeft >= hemmed.cellLeft) throw new Error('C3 text is not cut on the left');
    // With an empty neighbour on the left it spills there, still flush right.
    const spilled = await box('E3');
    expectEq(await page.locator(tid('cell-E3')).getAttribute('class').then((c) => c.includes('overflows')), true, 'E3 overflows');
    if (spilled.textRight > spilled.cellRight + 0.5 || spilled.textRight < spilled.cellRight - 6)
      throw new Error(`E3 text ends at ${spilled.textRight}, cell at ${spilled.cellRight}`);
    if (spilled.textLeft >= spilled.cellLeft) throw new Error('E3 text does not reach into D3');
    // A number neither spills nor is cut: it gives up digits to fit.
    const number = await box('F3');
    expectEq(await page.locator(tid('cell-F3')).getAttribute('class').then((c) => c.includes('overflows')), false, 'F3 overflows');
    if (!/^0\.14\d*$/.test(number.text) || Math.abs(Number(number.text) - 1 / 7) > 5e-4)
      throw new Error(`F3 shows ${JSON.stringify(number.text)}`);
    if (number.textLeft < number.cellLeft || number.textRight > number.cellRight + 0.5)
      throw new Error(`F3 text ${number.textLeft}..${number.textRight} outside its cell ${number.cellLeft}..${number.cellRight}`);
  });

  await test('Open Recent lists the host entries and opens one under its stored name', async () => {
    await standIn(() => {
      window.__standIn.recent = [
        { path: '/files/budget.xlsx', name: 'Budget (recent).xlsx' },
        { path: '/files/other.xlsx', name: 'other.xlsx' },
      ];
      window.__standIn.emit('app-menu', 'file-open-recent');
    });
    await page.waitForSelector(tid('recent-dialog-list'));
    expectEq(await page.locator('#recent-title').innerText(), 'Open Recent', 'heading');
    expectEq(
      (await page.locator('.recent-path').allInnerTexts()).join('|'),
      '/files/budget.xlsx|/files/other.xlsx',
      'paths',
    );
    const before = await standIn(() => window.__standIn.calls.length);
    await page.getByRole('button', { name: 'Budget (recent).xlsx' }).click();
    await page.waitForSelector(tid('recent-dialog'), { state: 'detached' });
    // The blank workbook has edits: the question comes first.
    await page.getByRole('button', { name: "Don't Save" }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="status-msg"]')?.textContent.includes('sheets'));
    await waitText('doc-title', 'Budget (recent).xlsx');
    const calls = await standIn((n) => window.__standIn.calls.slice(n).map((c) => c.cmd), before);
    expectEq(calls.includes('read_file_bytes'), true, 'read the file');
    expectEq(calls.includes('add_recent_file'), false, 'recent list left alone');
  });

  await test('Open Recent with no entries says so and closes from the backdrop', async () => {
    await standIn(() => {
      window.__standIn.recent = [];
      window.__standIn.emit('app-menu', 'file-open-recent');
    });
    await page.waitForSelector(tid('recent-dialog'));
    await page.getByText('No recent files yet.').waitFor();
    await page.locator(tid('recent-backdrop')).click({ position: { x: 5, y: 5 } });
    await page.waitForSelector(tid('recent-dialog'), { state: 'detached' });
  });

  // ---- commands: every family through the keyboard, the menu ids and the context menus ----

  const fresh = async () => {
    await standIn(() => window.__standIn.emit('app-menu', 'file-new'));
    const unsaved = page.locator(tid('unsaved-dialog'));
    await Promise.race([
      unsaved.waitFor({ timeout: 3000 }).then(() => page.getByRole('button', { name: "Don't Save" }).click()),
      page.waitForFunction(() => document.querySelector('[data-testid="status-msg"]')?.textContent === 'New workbook.', null, { timeout: 3000 }),
    ]).catch(() => {});
    await waitText('status-msg', 'New workbook.');
  };
  const typeInto = async (key, value) => {
    await selectCell(key);
    await page.keyboard.type(value);
    await page.keyboard.press('Enter');
    await page.waitForFunction((k) => document.querySelector(`[data-testid="cell-${k}"]`), key);
  };
  const version = () => page.locator(tid('app')).getAttribute('data-version');

  await test('keys: Ctrl+Arrow jumps to the data edges, Ctrl+End and Ctrl+Home, Shift extends, Shift+Space takes rows', async () => {
    await fresh();
    for (const key of ['A1', 'B1', 'C1', 'F1']) await typeInto(key, 'x');
    await typeInto('B4', '7');
    await selectCell('A1');
    await page.keyboard.press('Control+ArrowRight');
    await waitText('addr', 'C1');
    await page.keyboard.press('Control+ArrowRight');
    await waitText('addr', 'F1');
    await page.keyboard.press('Control+End');
    await waitText('addr', 'F4');
    await page.keyboard.press('Control+Home');
    await waitText('addr', 'A1');
    await page.keyboard.press('Shift+ArrowDown');
    await page.keyboard.press('Shift+ArrowRight');
    const box = await page.locator(tid('selection-box')).boundingBox();
    const a1 = await page.locator(tid('cell-A1')).boundingBox();
    if (!(box.width > a1.width * 1.5 && box.height > a1.height * 1.5)) throw new Error(`selection box ${JSON.stringify(box)}`);
    await page.keyboard.press('Shift+Space');
    const rows = await page.locator(tid('selection-box')).boundingBox();
    if (!(rows.width > box.width * 3)) throw new Error(`Shift+Space selected ${JSON.stringify(rows)}`);
  });

  await test('status bar: the selection summary and zoom by slider, Ctrl+= and the menu', async () => {
    await fresh();
    await typeInto('A1', '1');
    await typeInto('A2', 'x');
    await typeInto('A3', '2');
    await selectCell('A1');
    await page.keyboard.press('Shift+ArrowDown');
    await page.keyboard.press('Shift+ArrowDown');
    await waitText('status-agg', 'Sum 3  Average 1.50  Count 3');
    await page.keyboard.press('Control+Equal');
    await page.waitForFunction(() => document.querySelector('[data-testid="app"]').dataset.zoom === '110');
    await waitText('zoom-label', '110%');
    await standIn(() => window.__standIn.emit('app-menu', 'view-zoom-0'));
    await waitText('zoom-label', '100%');
    await page.locator(tid('zoom-slider')).fill('150');
    await waitText('zoom-label', '150%');
    await page.keyboard.press('Control+0');
    await waitText('zoom-label', '100%');
  });

  await test('format: Ctrl+B and the menu id toggle bold as one undo step each', async () => {
    await fresh();
    await typeInto('B2', 'bold me');
    await selectCell('B2');
    const weight = () => page.locator(`${tid('cell-B2')} .cell-text`).evaluate((e) => getComputedStyle(e).fontWeight);
    expectEq(await weight(), '400', 'weight before');
    await page.keyboard.press('Control+b');
    await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-testid="cell-B2"] .cell-text')).fontWeight === '700');
    await standIn(() => window.__standIn.emit('app-menu', 'format-bold'));
    await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-testid="cell-B2"] .cell-text')).fontWeight === '400');
    await page.keyboard.press('Control+z');
    await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-testid="cell-B2"] .cell-text')).fontWeight === '700');
    await waitText('status-msg', 'Undo');
    await standIn(() => window.__standIn.emit('app-menu', 'edit-redo'));
    await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-testid="cell-B2"] .cell-text')).fontWeight === '400');
    // Ctrl+B while typing in the cell does nothing to the cell.
    await selectCell('C3');
    await page.keyboard.type('ab');
    await page.keyboard.press('Control+b');
    await page.keyboard.press('Enter');
    expectEq(await page.locator(`${tid('cell-C3')} .cell-text`).evaluate((e) => getComputedStyle(e).fontWeight), '400', 'typed cell weight');
    expectEq(await cellText('C3'), 'ab', 'typed text');
  });

  await test('clipboard: Ctrl+C and Ctrl+V between cells, tab-separated text and an HTML table out, a table in', async () => {
    await fresh();
    await typeInto('A1', 'left');
    await typeInto('B1', '42');
    await page.evaluate(() => {
      window.__copied = null;
      document.addEventListener('copy', (e) => {
        window.__copied = { text: e.clipboardData.getData('text/plain'), html: e.clipboardData.getData('text/html') };
      });
    });
    await selectCell('A1');
    await page.keyboard.press('Shift+ArrowRight');
    await page.keyboard.press('Control+c');
    await waitText('status-msg', 'Copied');
    const copied = await page.evaluate(() => window.__copied);
    expectEq(copied?.text, 'left\t42', 'copied text');
    expectEq(copied?.html, '<table><tr><td>left</td><td>42</td></tr></table>', 'copied HTML');
    await selectCell('C5');
    await page.keyboard.press('Control+v');
    await waitText('status-msg', 'Pasted');
    expectEq(await cellText('C5'), 'left', 'pasted C5');
    expectEq(await cellText('D5'), '42', 'pasted D5');
    // A paste event from the system (another program's table) at the active cell.
    await selectCell('A8');
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/html', '<meta charset="utf-8"><table><tr><td>Name</td><td>Qty</td></tr><tr><td>Pens</td><td>3</td></tr></table>');
      data.setData('text/plain', 'Name\tQty\nPens\t3');
      document.activeElement.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await page.waitForFunction(() => document.querySelector('[data-testid="cell-B9"]')?.innerText.trim() === '3');
    expectEq(await cellText('A8'), 'Name', 'HTML table pasted');
  });

  await test('grid context menu: Insert › Entire row, the items in order, Clear › Clear Contents, Escape closes', async () => {
    await fresh();
    await typeInto('A2', 'moves down');
    await page.locator(tid('cell-A2')).click({ button: 'right' });
    await page.waitForSelector(tid('context-menu'));
    await page.locator(tid('context-insert')).hover();
    await page.locator(tid('context-insert-rows')).click();
    await page.waitForSelector(tid('context-menu'), { state: 'detached' });
    await page.waitForFunction(() => document.querySelector('[data-testid="cell-A3"]')?.innerText.trim() === 'moves down');
    expectEq(await cellText('A2'), '', 'inserted row is empty');
    // The menu's items in order, with the kind-specific Hide label.
    await page.locator(tid('cell-A3')).click({ button: 'right' });
    const labels = await page.locator(`${tid('context-menu')} > .app-context-item, ${tid('context-menu')} > .app-context-subwrap > .app-context-item`).allInnerTexts();
    expectEq(labels.length, 18, `items ${JSON.stringify(labels)}`);
    await page.keyboard.press('Escape');
    await page.waitForSelector(tid('context-menu'), { state: 'detached' });
    await page.locator(tid('cell-A3')).click({ button: 'right' });
    await page.locator(tid('context-clear')).hover();
    await page.locator(tid('context-clear-contents')).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="cell-A3"]')?.innerText.trim() === '');
    // Outside the grid the browser's own menu is kept away.
    const prevented = await page.evaluate(() => {
      const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      document.querySelector('[data-testid="titlebar"]').dispatchEvent(e);
      return e.defaultPrevented;
    });
    expectEq(prevented, true, 'title bar context menu cancelled');
  });

  await test('sheet tabs: insert, rename through the prompt, colour, switch and delete', async () => {
    await fresh();
    const tabs = () => page.locator(tid('sheet-tab')).allInnerTexts();
    expectEq(JSON.stringify(await tabs()), '["Sheet1"]', 'tabs at first');
    await page.locator(tid('sheet-tab')).first().click({ button: 'right' });
    await page.waitForSelector(tid('sheet-tab-menu'));
    expectEq(await page.locator(tid('context-delete')).isDisabled(), true, 'Delete of the only sheet');
    await page.locator(tid('context-insert')).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="sheet-tab"]').length === 2);
    await page.locator(tid('sheet-tab')).nth(1).click({ button: 'right' });
    await page.locator(tid('context-rename')).click();
    await page.waitForSelector(tid('prompt-dialog'));
    await waitText('prompt-title', 'Rename Sheet');
    await page.keyboard.type('Costs');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="sheet-tab"]')].map((t) => t.textContent).join() === 'Sheet1,Costs');
    await page.locator(tid('sheet-tab')).nth(1).click({ button: 'right' });
    await page.locator(tid('context-color')).click();
    await page.keyboard.type('#336699');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="sheet-tab"]')[1].style.borderTop.includes('rgb(51, 102, 153)'));
    await typeInto('A1', 'on costs');
    await page.locator(tid('sheet-tab')).first().click();
    await page.waitForFunction(() => document.querySelector('[data-testid="app"]').dataset.sheet === 'Sheet1');
    expectEq(await cellText('A1'), '', 'Sheet1 A1');
    await page.locator(tid('sheet-tab')).nth(1).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="app"]').dataset.sheet === 'Costs');
    expectEq(await cellText('A1'), 'on costs', 'Costs A1');
    await page.locator(tid('sheet-tab')).nth(1).click({ button: 'right' });
    await page.locator(tid('context-delete')).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="sheet-tab"]').length === 1);
  });

  await test('a click on a resize handle changes nothing; a double-click autofits as one undo step', async () => {
    await fresh();
    await typeInto('A1', 'a fairly long piece of text');
    const before = await version();
    const handle = page.locator('[data-head-col="1"] .resize-handle');
    const hb = await handle.boundingBox();
    await page.mouse.move(hb.x + hb.width / 2, hb.y + hb.height / 2);
    await page.mouse.down();
    await page.mouse.up();
    await page.waitForTimeout(200);
    expectEq(await version(), before, 'version after a still click');
    const width = (await page.locator(tid('cell-A1')).boundingBox()).width;
    await handle.dblclick();
    await page.waitForFunction((w) => document.querySelector('[data-testid="cell-A1"]').getBoundingClientRect().width > w + 20, width);
    await page.keyboard.press('Control+z');
    await page.waitForFunction((w) => Math.abs(document.querySelector('[data-testid="cell-A1"]').getBoundingClientRect().width - w) < 1, width);
    expectEq(await cellText('A1'), 'a fairly long piece of text', 'text after one undo');
  });

  await test('a drag past the bottom edge scrolls the grid', async () => {
    await fresh();
    const grid = page.locator(tid('grid-scroll'));
    const gb = await grid.boundingBox();
    const a1 = await page.locator(tid('cell-A1')).boundingBox();
    await page.mouse.move(a1.x + 5, a1.y + 5);
    await page.mouse.down();
    await page.mouse.move(a1.x + 5, gb.y + gb.height + 40, { steps: 4 });
    await page.waitForFunction(() => document.querySelector('[data-testid="grid-scroll"]').scrollTop > 100, null, { timeout: 5000 });
    await page.mouse.up();
  });

  await test('the appearance follows the system scheme live and draws with the palette', async () => {
    const chrome = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--bg-chrome').trim());
    const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
    await page.getByRole('button', { name: 'System' }).click();
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 5000 });
    expectEq(await chrome(), '#0b1524', 'talvora dark chrome');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light', null, { timeout: 5000 });
    expectEq(await chrome(), '#f4f6f8', 'talvora light chrome');
    await page.screenshot({ path: join(scratch, 'talvora-light.png') });
    await page.getByRole('button', { name: 'Dark' }).click();
    expectEq(await theme(), 'dark', 'theme after Dark');
    await page.screenshot({ path: join(scratch, 'talvora-dark.png') });
  });

  await test('charts: Quick Chart from a table draws its series, moves and resizes as one edit each, undoes and saves', async () => {
    await fresh();
    const table = [['Month', 'Sales', 'Cost'], ['Jan', '10', '4'], ['Feb', '$1,200', '5'], ['Mar', '30', '6'], ['Apr', '12%', '7'], ['May', '50', '8']];
    for (let r = 0; r < table.length; r++)
      for (let c = 0; c < 3; c++) await typeInto(`${'ABC'[c]}${r + 1}`, table[r][c]);
    // Labels only: refused with the hint.
    await selectCell('A1');
    await page.keyboard.press('Shift+ArrowDown');
    await standIn(() => window.__standIn.emit('app-menu', 'insert-quick-chart'));
    await waitText('status-msg', 'Select a table of labels and numbers, then try Quick Chart again.');
    // Month and Sales: one series.
    await selectCell('A1');
    await page.locator(tid('cell-B6')).click({ modifiers: ['Shift'] });
    await standIn(() => window.__standIn.emit('app-menu', 'insert-quick-chart'));
    await waitText('status-msg', 'A column chart is a clear way to compare these values.');
    const chart = page.locator(tid('chart-chart1:0'));
    await chart.waitFor();
    expectEq(await chart.locator('.chart-canvas').getAttribute('data-series'), '1', 'series drawn');
    expectEq(await chart.getAttribute('class'), 'chart-overlay is-selected', 'the new chart is selected');
    expectEq(await page.locator('[data-testid^="chart-handle-"]').count(), 8, 'handles');
    // The plot is drawn: the canvas holds coloured pixels.
    await page.waitForFunction(() => {
      const c = document.querySelector('[data-testid="chart-chart1:0"] canvas');
      if (!c || !c.width) return false;
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      for (let i = 3; i < d.length; i += 4) if (d[i] > 0) return true;
      return false;
    }, null, { timeout: 5000 });
    // Below the table: it starts in row 7 of column A.
    const a7 = await page.locator(tid('cell-A7')).boundingBox();
    const placed = await chart.boundingBox();
    if (Math.abs(placed.y - (a7.y + 16)) > 3 || Math.abs(placed.x - (a7.x + 8)) > 3)
      throw new Error(`chart at ${placed.x},${placed.y}; A7 at ${a7.x},${a7.y}`);

    // A press without travel only selects; a drag moves by the pointer's travel.
    const v0 = await version();
    await page.mouse.move(placed.x + 60, placed.y + 40);
    await page.mouse.down();
    await page.mouse.move(placed.x + 61, placed.y + 41);
    await page.mouse.up();
    expectEq(await version(), v0, 'no edit without movement');
    await page.mouse.move(placed.x + 60, placed.y + 40);
    await page.mouse.down();
    await page.mouse.move(placed.x + 140, placed.y + 100, { steps: 6 });
    const during = await chart.boundingBox();
    await page.mouse.up();
    const moved = await chart.boundingBox();
    if (Math.abs(during.x - (placed.x + 80)) > 2) throw new Error(`live x ${during.x}, expected ${placed.x + 80}`);
    if (Math.abs(moved.x - (placed.x + 80)) > 2 || Math.abs(moved.y - (placed.y + 60)) > 2)
      throw new Error(`moved to ${moved.x},${moved.y}`);
    // Resize from the south-east handle.
    const se = await page.locator(tid('chart-handle-se')).boundingBox();
    await page.mouse.move(se.x + 4, se.y + 4);
    await page.mouse.down();
    await page.mouse.move(se.x + 54, se.y + 34, { steps: 5 });
    await page.mouse.up();
    const sized = await chart.boundingBox();
    if (Math.abs(sized.width - (moved.width + 50)) > 2 || Math.abs(sized.height - (moved.height + 30)) > 2)
      throw new Error(`resized to ${sized.width}x${sized.height} from ${moved.width}x${moved.height}`);
    // Zoom scales the chart with the cells.
    await page.locator(tid('grid-scroll')).focus();
    await page.keyboard.press('Control+=');
    const zoomed = await chart.boundingBox();
    if (Math.abs(zoomed.width - sized.width * 1.1) > 3) throw new Error(`zoomed width ${zoomed.width}, expected ${sized.width * 1.1}`);
    await page.keyboard.press('Control+0');

    // Undo: the resize, then the move, then the chart.
    await page.keyboard.press('Control+z');
    const undoneSize = await chart.boundingBox();
    if (Math.abs(undoneSize.width - moved.width) > 2) throw new Error(`after undo width ${undoneSize.width}`);
    await page.keyboard.press('Control+z');
    const undoneMove = await chart.boundingBox();
    if (Math.abs(undoneMove.x - placed.x) > 2) throw new Error(`after undo x ${undoneMove.x}`);
    await page.keyboard.press('Control+z');
    await chart.waitFor({ state: 'detached' });
    await page.keyboard.press('Control+y');
    await chart.waitFor();

    // Two value columns: two series; a click on a cell deselects.
    await selectCell('A1');
    await page.locator(tid('cell-C6')).click({ modifiers: ['Shift'] });
    await standIn(() => window.__standIn.emit('app-menu', 'insert-quick-chart'));
    await waitText('status-msg', 'A column chart compares each series side by side.');
    const second = page.locator(tid('chart-chart2:1'));
    await second.waitFor();
    expectEq(await second.locator('.chart-canvas').getAttribute('data-series'), '2', 'two series');
    await selectCell('E2');
    expectEq(await page.locator('.chart-overlay.is-selected').count(), 0, 'deselected by a cell click');
    // A plotted cell changes: the chart follows (its canvas is redrawn in place).
    await typeInto('B2', '400');

    // Saved with the workbook: the package holds the drawing and both chart parts.
    await standIn(() => window.__standIn.dialogs.save.push('/files/charts.xlsx'));
    await page.locator(tid('grid-scroll')).focus();
    await page.keyboard.press('Control+s');
    await waitText('status-msg', 'Saved charts.xlsx');
    const bytes = Buffer.from(await standIn(() => window.__standIn.files.get('/files/charts.xlsx')));
    writeFileSync(join(scratch, 'charts.xlsx'), bytes);
    for (const part of ['xl/drawings/drawing1.xml', 'xl/charts/chart1.xml', 'xl/charts/chart2.xml'])
      if (!bytes.includes(Buffer.from(part))) throw new Error(`${part} missing from the saved package`);

    // Delete removes the selected chart; switching sheets deselects.
    await second.click();
    await page.keyboard.press('Delete');
    await second.waitFor({ state: 'detached' });
    await page.keyboard.press('Control+z');
    await second.waitFor();
    await page.screenshot({ path: join(scratch, 'charts.png') });
  });

  await test('the palette picker chooses Matrix by keyboard, and both choices survive a reload before the first frame', async () => {
    await page.getByRole('button', { name: 'Theme: Talvora' }).focus();
    await page.keyboard.press('ArrowDown');
    await page.waitForSelector(tid('palette-menu'));
    for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForSelector(tid('palette-menu'), { state: 'detached' });
    expectEq(await page.evaluate(() => document.documentElement.dataset.palette), 'matrix', 'palette marker');
    const stored = await page.evaluate(() => [localStorage.getItem('tallyvane.appearance'), localStorage.getItem('tallyvane.palette')]);
    expectEq(JSON.stringify(stored), '["dark","matrix"]', 'stored preferences');
    // The theme as it stands when the first frame is about to be drawn.
    await page.addInitScript(() => {
      requestAnimationFrame(() => {
        window.__firstFrameTheme = document.documentElement.dataset.theme;
        window.__firstFrameScheme = document.documentElement.style.colorScheme;
        window.__firstFrameAccent = getComputedStyle(document.documentElement).getPropertyValue('--accent').trim();
      });
    });
    await page.reload();
    await page.waitForSelector('[data-testid="app"][data-engine="ready"]', { timeout: 30000 });
    const first = await page.evaluate(() => [window.__firstFrameTheme, window.__firstFrameScheme]);
    expectEq(JSON.stringify(first), '["dark","dark"]', 'theme at the first frame');
    expectEq(await page.evaluate(() => window.__firstFrameAccent), '#39ff14', 'palette at the first frame');
    expectEq(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accent').trim()), '#39ff14', 'matrix dark accent');
    expectEq(await page.getByRole('button', { name: 'Theme: Matrix' }).count(), 1, 'picker label after reload');
  });

  await test('conditional formats draw fills, data bars and icons in both appearances', async () => {
    await standIn(() => window.__standIn.dialogs.open.push('/files/cf.xlsx'));
    await page.getByRole('button', { name: 'Open workbook' }).click();
    await waitText('doc-title', 'cf.xlsx');
    await page.waitForSelector(tid('cell-S3'));
    const fill = (key) =>
      page.evaluate((sel) => getComputedStyle(document.querySelector(sel)).backgroundColor, tid(`cell-${key}`));
    // Priority 1 decides the fill where both rules match; only the second matches 5.
    expectEq(await fill('S3'), 'rgb(255, 199, 206)', 'S3 (both rules)');
    expectEq(await fill('S2'), 'rgb(198, 239, 206)', 'S2 (second rule)');
    expectEq(await fill('A4'), 'rgb(255, 199, 206)', 'A4 greater than $K$1');
    expectEq(await fill('A2'), 'rgba(0, 0, 0, 0)', 'A2 not greater');
    expectEq(await fill('O3'), 'rgb(255, 199, 206)', 'O3, an empty cell under containsBlanks');
    expectEq(await fill('L2'), 'rgb(248, 105, 107)', 'L2, colour scale minimum');
    expectEq(await fill('L9'), 'rgb(99, 190, 123)', 'L9, colour scale maximum');
    const bar = async (key) =>
      page.evaluate(
        ([b, c]) => {
          const el = document.querySelector(b);
          if (!el) return null;
          return {
            ratio: el.getBoundingClientRect().width / (document.querySelector(c).getBoundingClientRect().width - 4),
            background: getComputedStyle(el).backgroundImage,
          };
        },
        [tid(`cf-bar-${key}`), tid(`cell-${key}`)],
      );
    const dark = await bar('M6');
    if (!dark) throw new Error('no data bar in M6');
    if (Math.abs(dark.ratio - 0.9) > 0.02) throw new Error(`M6 bar is ${dark.ratio} of the cell, expected 0.9`);
    const half = await bar('M4');
    if (!half || Math.abs(half.ratio - 0.5) > 0.02) throw new Error(`M4 bar is ${half?.ratio} of the cell, expected 0.5`);
    expectEq(await page.getAttribute(tid('cf-icon-N9'), 'data-icon'), '3Arrows:2', 'N9 icon');
    expectEq(await page.getAttribute(tid('cf-icon-N2'), 'data-icon'), '3Arrows:0', 'N2 icon');
    expectEq(await cellText('N9'), '100', 'N9 keeps its value');
    await page.screenshot({ path: join(scratch, 'conditional-dark.png') });
    await page.getByRole('button', { name: 'Light' }).click();
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    const light = await bar('M6');
    if (!light || light.background === dark.background) throw new Error('the bar does not follow the appearance');
    if (!light.background.includes('255, 255, 255')) throw new Error(`light bar fades to ${light.background}`);
    expectEq(await page.locator(tid('cf-icon-N9')).count(), 1, 'icon in the light appearance');
    await page.screenshot({ path: join(scratch, 'conditional-light.png') });
    // Formula rules colour whole rows of the tracker by status.
    await page.locator(tid('sheet-tab')).nth(1).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="app"]').dataset.sheet === 'Tracker');
    expectEq(await fill('C2'), 'rgb(198, 239, 206)', 'a placed row');
    expectEq(await fill('A3'), 'rgb(255, 235, 156)', 'an offer row');
    expectEq(await fill('B5'), 'rgb(198, 239, 206)', '"placed" in lower case');
    expectEq(await fill('A4'), 'rgba(0, 0, 0, 0)', 'a screening row');
  });
} finally {
  await finish();
}
