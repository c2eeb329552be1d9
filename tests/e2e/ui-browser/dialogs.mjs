// The dialogs of the window in headless Chromium with an in-memory stand-in
// for the host: tips, about, templates, find and replace, Go To, data
// validation, pivot summary, CSV import, page setup and print, and the links
// bar with Edit Links. Each flow opens its dialog the way a user does, acts,
// checks the sheet through the engine (the saved package read back by the
// engine module in Node) and closes a dialog with Escape or the backdrop.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';

const root = resolve(new URL('../../..', import.meta.url).pathname);
const site = resolve(root, process.env.LL_UI_DIR ?? 'build/ui');
const scratch = join(root, 'build/e2e/ui-browser');
mkdirSync(scratch, { recursive: true });
const require = createRequire(join(root, 'ui/package.json'));
const { chromium } = require('playwright-core');

// The engine module, to read what the window saved.
const createEngine = createRequire(import.meta.url)(join(site, 'ledgerloft-engine.js'));
const engine = await createEngine({ wasmBinary: readFileSync(join(site, 'ledgerloft-engine.wasm')) });
function engineSession() {
  const raw = new engine.Session();
  const run = (command) => {
    const answer = JSON.parse(raw.run(JSON.stringify(command)));
    if (answer && answer.error) throw new Error(`${command.op}: ${answer.error}`);
    return answer;
  };
  return { raw, run };
}
// The cells of a saved package: key → value text (formulas with "=").
function readBack(bytes, sheet) {
  const s = engineSession();
  const opened = JSON.parse(s.raw.openPackage(Uint8Array.from(bytes), 'saved.xlsx', null));
  if (opened.error) throw new Error(`saved package: ${opened.error}`);
  const book = s.run({ op: 'getWorkbook', sheet });
  s.raw.delete();
  const cells = {};
  const target = book.sheets.find((x) => x.name === sheet);
  for (const [key, c] of Object.entries(target.cells)) cells[key] = c.formula ? `=${c.formula}` : c.value;
  return { cells, sheet: target };
}
// A small package made by the engine: the given cells on Sheet1.
function makeBook(cells) {
  const s = engineSession();
  for (const [ref, text] of Object.entries(cells)) s.run({ op: 'setCellFromText', ref, text });
  const bytes = s.raw.packageBytes('/files/made.xlsx');
  s.raw.delete();
  if (!(bytes instanceof Uint8Array)) throw new Error(`package: ${bytes.error}`);
  return Array.from(bytes);
}

const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.svg': 'image/svg+xml' };
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
  const file = normalize(join(site, path === '/' ? 'index.html' : path));
  let ok = file.startsWith(site + sep);
  try {
    ok = ok && statSync(file).isFile();
  } catch {
    ok = false;
  }
  if (!ok) return void res.writeHead(404).end();
  res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const url = `http://127.0.0.1:${server.address().port}/`;

// The stand-in host: a file store, scripted dialog answers and recorded calls.
function standInHost(seed) {
  const files = new Map(Object.entries(seed));
  const listeners = new Map();
  const calls = [];
  const dialogs = { open: [], save: [] };
  const invoke = async (cmd, args = {}) => {
    calls.push({ cmd, args });
    switch (cmd) {
      case 'read_file_bytes':
        if (!files.has(args.path)) throw `Could not read ${args.path}: No such file or directory`;
        return files.get(args.path);
      case 'write_file_bytes':
        files.set(args.path, args.contents);
        return null;
      case 'get_recent_files':
        return [];
      default:
        return null;
    }
  };
  const listen = (event, handler) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(handler);
    return () => listeners.get(event).delete(handler);
  };
  const noop = async () => null;
  const opened = [];
  window.__TALLYVANE__ = {
    invoke,
    listen,
    opener: { openUrl: async (u) => opened.push(u) },
    window: {
      label: 'main',
      setTitle: noop,
      setSize: noop,
      setPosition: noop,
      scaleFactor: async () => 1,
      innerSize: async () => ({ width: 1280, height: 800 }),
      outerPosition: async () => ({ x: 0, y: 0 }),
      onMoved: () => () => {},
      onResized: () => () => {},
      onCloseRequested: () => () => {},
      destroy: noop,
      print: async (options) => calls.push({ cmd: 'print', args: options }),
    },
    createWindow: noop,
    dialog: {
      open: async (options) => {
        calls.push({ cmd: 'open_dialog', args: options });
        return dialogs.open.shift() ?? null;
      },
      save: async () => dialogs.save.shift() ?? null,
    },
  };
  window.__standIn = {
    files,
    calls,
    dialogs,
    opened,
    emit: (event, payload) => listeners.get(event)?.forEach((h) => h(payload)),
  };
}

const rates = makeBook({ A1: '21' });
const rates2 = makeBook({ A1: '50' });
const linked = makeBook({ A1: 'Rate', B1: "='/files/[Rates.xlsx]Sheet1'!A1*2" });
const csv = 'name;age;city\nAda;36;London\nGrace;45;New York\n';

const profile = mkdtempSync(join(tmpdir(), 'ledgerloft-dialogs-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: { width: 1280, height: 800 },
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
});
const page = context.pages()[0] ?? (await context.newPage());
await page.addInitScript(standInHost, {
  '/files/Rates.xlsx': rates,
  '/files/Rates2.xlsx': rates2,
  '/files/linked.xlsx': linked,
  '/files/people.csv': Array.from(Buffer.from(csv)),
});

const failures = [];
const pageErrors = [];
page.on('pageerror', (e) => pageErrors.push(e.message));
async function test(name, body) {
  try {
    await body();
    console.log(`ok    ${name}`);
  } catch (e) {
    failures.push(`${name}: ${e.message.split('\n')[0]}`);
    console.log(`FAIL  ${name}\n      ${e.message.split('\n').slice(0, 4).join('\n      ')}`);
    await page.screenshot({ path: join(scratch, `dialogs-fail-${failures.length}.png`) }).catch(() => {});
    // The next flow starts without a dialog in the way.
    for (let i = 0; i < 3; i++) await page.keyboard.press('Escape').catch(() => {});
  }
}
function expectEq(actual, expected, what) {
  if (JSON.stringify(actual) !== JSON.stringify(expected))
    throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
}
const tid = (id) => `[data-testid="${id}"]`;
const waitText = async (id, expected) => {
  await page
    .waitForFunction(([sel, want]) => document.querySelector(sel)?.textContent === want, [tid(id), expected], {
      timeout: 10000,
    })
    .catch(async () => {
      const got = await page.locator(tid(id)).first().textContent().catch(() => '(missing)');
      throw new Error(`${id}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(got)}`);
    });
};
// The text a cell shows (a drop-down's choices are not part of it).
const cellText = async (key) =>
  ((await page.locator(`${tid(`cell-${key}`)} .cell-text`).first().textContent({ timeout: 2000 }).catch(() => '')) ?? '').trim();
const selectCell = async (key) => {
  // Near the left edge: a drop-down sits at the right of its cell.
  await page.locator(tid(`cell-${key}`)).click({ position: { x: 4, y: 4 } });
  await waitText('addr', key);
};
const standIn = (fn, arg) => page.evaluate(fn, arg);
const menu = (id) => standIn((i) => window.__standIn.emit('app-menu', i), id);
const gone = (id) => page.waitForSelector(tid(id), { state: 'detached', timeout: 5000 });
const backdropClick = async (id) => {
  // A point of the backdrop outside the panel.
  await page.locator(tid(`${id}-backdrop`)).click({ position: { x: 5, y: 5 } });
  await gone(`${id}-dialog`);
};
// Saves (Save As the first time) to the path and reads the sheet back.
async function saved(path, sheet) {
  await standIn((p) => window.__standIn.dialogs.save.push(p), path);
  await page.locator(tid('grid-scroll')).focus();
  await page.keyboard.press('Control+s');
  await page.waitForFunction(() => document.querySelector('[data-testid="status-msg"]')?.textContent.startsWith('Saved '));
  const bytes = await standIn((p) => window.__standIn.files.get(p), path);
  return readBack(bytes, sheet);
}

try {
  await page.goto(url);
  await page.waitForSelector('[data-testid="app"][data-engine="ready"]', { timeout: 30000 });

  await test('the tips greet the first start; Next, then Close on the second marks them seen', async () => {
    await page.waitForSelector(tid('tips-dialog'));
    await waitText('tips-title', 'Start from a recruiter template');
    await waitText('tips-count', '1 of 4');
    expectEq(await page.locator('.tips-kicker').textContent(), 'Welcome to Ledgerloft', 'kicker');
    await page.getByRole('button', { name: 'Next' }).click();
    await waitText('tips-title', 'Charts and summaries');
    await waitText('tips-count', '2 of 4');
    await page.getByRole('button', { name: 'Close' }).click();
    await gone('tips-dialog');
    expectEq(await page.evaluate(() => localStorage.getItem('tallyvane.tips.seen')), '1', 'stored');
    await page.reload();
    await page.waitForSelector('[data-testid="app"][data-engine="ready"]', { timeout: 30000 });
    await page.waitForTimeout(300);
    expectEq(await page.locator(tid('tips-dialog')).count(), 0, 'tips after a restart');
    // From the Help menu: from the first tip again, to "Get started".
    await menu('help-tips');
    await waitText('tips-count', '1 of 4');
    for (let i = 0; i < 3; i++) await page.getByRole('button', { name: 'Next' }).click();
    await waitText('tips-title', 'Print to fit the page');
    await page.getByRole('button', { name: 'Get started' }).click();
    await gone('tips-dialog');
    await menu('help-tips');
    await backdropClick('tips');
  });

  await test('about from the brand button and the Help menu: icon, version, the maker link', async () => {
    await page.locator(tid('brand')).click();
    await page.waitForSelector(tid('about-dialog'));
    await waitText('about-version', 'Version 0.5.6');
    const icon = await page.locator(tid('about-icon')).evaluate((img) => [img.complete, img.naturalWidth > 0, img.width]);
    expectEq(icon, [true, true, 48], 'icon loaded at 48 px');
    await page.locator('.about-link').click();
    expectEq(await standIn(() => window.__standIn.opened), ['https://www.kivoworks.com'], 'opened in the browser');
    await page.keyboard.press('Escape');
    await gone('about-dialog');
    await menu('help-about');
    await backdropClick('about');
  });

  await test('New from template on the start view makes the placement tracker', async () => {
    await page.getByRole('button', { name: 'New from template' }).click();
    await page.waitForSelector(tid('templates-dialog'));
    expectEq(await page.locator('.template-card strong').allInnerTexts(), ['Placement tracker', 'Commission', 'Goals'], 'cards');
    await page.keyboard.press('Escape');
    await gone('templates-dialog');
    await menu('file-new-template');
    await page.locator(tid('template-placement')).click();
    await gone('templates-dialog');
    await waitText('status-msg', 'Placement tracker template. Example names are invented.');
    expectEq(await cellText('A1'), 'Candidate', 'A1');
    expectEq(await cellText('F8'), 'Total fees', 'F8');
    const back = await saved('/files/placements.xlsx', 'Placements');
    expectEq(back.cells.G8, '=SUM(G2:G6)', 'G8 through the engine');
    expectEq(back.cells.D2, 'Interview', 'D2');
  });

  await test('Find & Replace: Enter finds next, Replace one cell, Replace all counts', async () => {
    await selectCell('A1');
    await page.keyboard.press('Control+f');
    await page.waitForSelector(tid('find-dialog'));
    expectEq(await page.locator(tid('find-dialog')).getAttribute('aria-label'), 'Find and replace', 'label');
    await page.keyboard.type('Placed');
    await page.keyboard.press('Enter');
    await waitText('find-status', 'Found at D5');
    await waitText('addr', 'D5');
    // Enter runs Find next from any field: the only match is found again.
    await page.locator(tid('replace-text')).fill('Hired');
    await page.keyboard.press('Enter');
    await waitText('find-status', 'Found at D5');
    await page.getByRole('button', { name: 'Replace', exact: true }).click();
    await waitText('find-status', 'Replaced at D5');
    // "Offer" is D4; the note "Verbal offer accepted" matches only without Match case.
    await page.locator(tid('find-text')).fill('Offer');
    await page.locator(tid('replace-text')).fill('Offer made');
    await page.locator(tid('find-match-case')).check();
    await page.getByRole('button', { name: 'Replace all' }).click();
    await waitText('find-status', 'Replaced 1 time');
    await page.locator(tid('find-match-case')).uncheck();
    await page.locator(tid('find-text')).fill('zzz');
    await page.getByRole('button', { name: 'Find next' }).click();
    await waitText('find-status', 'No matches');
    await page.keyboard.press('Escape');
    await gone('find-dialog');
    expectEq(await cellText('D5'), 'Hired', 'D5 drawn');
    const back = await saved('/files/placements.xlsx', 'Placements');
    expectEq([back.cells.D5, back.cells.D4, back.cells.H4], ['Hired', 'Offer made', 'Verbal offer accepted'], 'replaced through the engine');
    await menu('edit-replace');
    await backdropClick('find');
  });

  await test('Go To selects a cell, a range as typed, refuses text and grows the sheet for far cells', async () => {
    const goTo = async (text) => {
      await page.keyboard.press('Control+g');
      await waitText('prompt-title', 'Go To');
      expectEq(await page.locator(tid('prompt-ok')).innerText(), 'Go', 'confirm label');
      await page.keyboard.type(text);
      await page.keyboard.press('Enter');
      await gone('prompt-dialog');
    };
    await page.locator(tid('grid-scroll')).focus();
    await goTo('$B$3');
    await waitText('addr', 'B3');
    await goTo('b3:a1');
    await waitText('addr', 'B3');
    await goTo('Z');
    await waitText('status-msg', 'Enter a cell such as F30.');
    // The placement tracker's sheet shows 40 rows: row 60 is drawn after Go To.
    await goTo('C60');
    await waitText('addr', 'C60');
    await page.waitForSelector(tid('cell-C60'));
    await page.keyboard.press('Control+g');
    await page.keyboard.press('Escape');
    await gone('prompt-dialog');
    await goTo('A1');
    await waitText('addr', 'A1');
  });

  await test('data validation adds a drop-down whose pick writes the cell', async () => {
    await selectCell('H2');
    await menu('data-validation');
    await page.waitForSelector(tid('validation-dialog'));
    expectEq(
      await page.locator(tid('validation-source')).inputValue(),
      'Sourced,Submitted,Interview,Offer,Placed,Fell through',
      'default list',
    );
    await page.keyboard.press('Escape');
    await gone('validation-dialog');
    // The status column already has a list: the dialog starts from it.
    await selectCell('D3');
    await menu('data-validation');
    expectEq(
      await page.locator(tid('validation-source')).inputValue(),
      'Sourced,Submitted,Interview,Offer,Placed,Fell through',
      'existing list',
    );
    await backdropClick('validation');
    await selectCell('H2');
    await menu('data-validation');
    await page.locator(tid('validation-source')).fill('"Yes, ,No"');
    await page.getByRole('button', { name: 'Apply' }).click();
    await gone('validation-dialog');
    await waitText('status-msg', 'Added a dropdown list.');
    const list = page.locator(`${tid('cell-H2')} select`);
    expectEq(await list.locator('option').allInnerTexts(), ['', 'Yes', 'No'], 'choices');
    await list.selectOption('No');
    await page.waitForFunction(() => document.querySelector('[data-testid="cell-H2"] .cell-text')?.textContent === 'No');
    const back = await saved('/files/placements.xlsx', 'Placements');
    expectEq(back.cells.H2, 'No', 'picked through the engine');
    expectEq(back.sheet.validations.some((v) => v.source === 'Yes, ,No' && v.r1 === 2 && v.c1 === 8), true, 'validation saved');
  });

  await test('the pivot summary previews, inserts below the data as one undoable edit', async () => {
    await selectCell('A1');
    await page.locator(tid('cell-G6')).click({ modifiers: ['Shift'] });
    await menu('data-pivot');
    await page.waitForSelector(tid('pivot-dialog'));
    expectEq(await page.locator('#pivot-title').innerText(), 'Pivot summary', 'heading');
    await page.locator(tid('pivot-group')).selectOption({ label: 'Status' });
    await page.locator(tid('pivot-value')).selectOption({ label: 'Fee' });
    await page.locator(tid('pivot-agg')).selectOption({ label: 'Count' });
    const head = await page.locator(`${tid('pivot-preview')} th`).allInnerTexts();
    expectEq(head, ['Status', 'Count of Fee'], 'preview headers');
    expectEq(await page.locator(`${tid('pivot-preview')} tbody tr`).count(), 5, 'preview rows');
    await page.locator(tid('pivot-agg')).selectOption({ label: 'Sum' });
    await page.locator(tid('pivot-insert')).click();
    await gone('pivot-dialog');
    await waitText('status-msg', 'Inserted a pivot summary.');
    expectEq(await cellText('A8'), 'Status', 'A8');
    expectEq(await cellText('B8'), 'Sum of Fee', 'B8');
    const back = await saved('/files/placements.xlsx', 'Placements');
    // Hired 9000, Interview 18000, Offer made 14000, Sourced 0, Submitted 12500.
    expectEq(
      [back.cells.A9, back.cells.B9, back.cells.A10, back.cells.B10, back.cells.A13, back.cells.B13],
      ['Hired', 9000, 'Interview', 18000, 'Submitted', 12500],
      'pivot through the engine',
    );
    await page.locator(tid('grid-scroll')).focus();
    await page.keyboard.press('Control+z');
    await page.waitForFunction(() => (document.querySelector('[data-testid="cell-A8"]')?.textContent ?? '') === '');
    await page.keyboard.press('Control+y');
    await page.waitForFunction(() => document.querySelector('[data-testid="cell-A8"]')?.textContent === 'Status');
    await menu('data-pivot');
    await page.keyboard.press('Escape');
    await gone('pivot-dialog');
  });

  await test('Import CSV detects the delimiter, previews and imports at the active cell', async () => {
    await selectCell('A20');
    await menu('data-import-csv');
    await page.waitForSelector(tid('csv-dialog'));
    expectEq(await page.locator(tid('csv-import')).isDisabled(), true, 'Import disabled before a file');
    await page.locator(tid('csv-file')).setInputFiles({ name: 'people.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
    await page.waitForSelector(tid('csv-preview'));
    expectEq(await page.locator(tid('csv-delimiter')).inputValue(), ';', 'detected delimiter');
    await waitText('csv-start', 'Starting at row 20, column 1. First rows:');
    expectEq(await page.locator(`${tid('csv-preview')} tr`).count(), 3, 'preview records');
    await page.locator(tid('csv-delimiter')).selectOption({ label: 'Comma' });
    expectEq(await page.locator(`${tid('csv-preview')} tr`).first().locator('th').count(), 1, 'one field per record with commas');
    await page.locator(tid('csv-delimiter')).selectOption({ label: 'Semicolon' });
    await page.locator(tid('csv-import')).click();
    await gone('csv-dialog');
    await waitText('status-msg', 'Imported CSV.');
    const back = await saved('/files/placements.xlsx', 'Placements');
    expectEq([back.cells.A20, back.cells.B21, back.cells.C22], ['name', 36, 'New York'], 'imported through the engine');
    await menu('data-import-csv');
    await backdropClick('csv');
  });

  await test("the open dialog's CSV filter leads to the import dialog", async () => {
    await standIn(() => window.__standIn.dialogs.open.push('/files/people.csv'));
    await selectCell('E20');
    await page.keyboard.press('Control+o');
    await page.waitForSelector(tid('csv-dialog'));
    const filters = await standIn(() => window.__standIn.calls.filter((c) => c.cmd === 'open_dialog').at(-1).args.filters);
    expectEq(filters.map((f) => f.name), ['Excel', 'CSV'], 'filters');
    await page.waitForSelector(tid('csv-preview'));
    await waitText('csv-start', 'Starting at row 20, column 5. First rows:');
    await page.locator(tid('csv-import')).click();
    await waitText('status-msg', 'Imported CSV.');
    expectEq(await cellText('E20'), 'name', 'E20');
  });

  await test('page setup stores the choices and prints the sheet scaled on the chosen paper', async () => {
    await page.locator(tid('grid-scroll')).focus();
    await page.keyboard.press('Control+p');
    await page.waitForSelector(tid('page-dialog'));
    expectEq(await page.locator(tid('page-size')).inputValue(), 'letter', 'default paper');
    expectEq(await page.locator(tid('page-fit')).inputValue(), 'width', 'default fit');
    await page.locator(tid('page-size')).selectOption({ label: 'A4' });
    await page.locator(tid('page-orientation')).selectOption({ label: 'Landscape' });
    await page.locator(tid('page-fit')).selectOption({ label: 'Fit to one page' });
    await page.locator(tid('page-gridlines')).check();
    await page.locator(tid('page-print')).click();
    await gone('page-dialog');
    await page.waitForFunction(() => window.__standIn.calls.some((c) => c.cmd === 'print'));
    const printed = await standIn(() => window.__standIn.calls.filter((c) => c.cmd === 'print').at(-1).args);
    expectEq(printed, { size: 'a4', orientation: 'landscape' }, 'paper handed to the host');
    const marks = await page.evaluate(() => {
      const d = document.documentElement;
      return [d.dataset.printFit, d.dataset.printGrid, d.style.getPropertyValue('--print-page')];
    });
    expectEq(marks, ['page', '1', 'a4 landscape'], 'document marks');
    const scale = Number(await page.evaluate(() => document.documentElement.style.getPropertyValue('--print-scale')));
    if (!(scale > 0 && scale <= 1)) throw new Error(`print scale ${scale}`);
    // The page as the printer receives it: A4 landscape, the sheet's text.
    const pdf = join(scratch, 'printed.pdf');
    writeFileSync(pdf, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
    const info = execFileSync('pdfinfo', [pdf]).toString();
    const size = /Page size:\s+([\d.]+) x ([\d.]+)/.exec(info);
    expectEq([Math.round(size[1]), Math.round(size[2])], [842, 595], 'A4 landscape in points');
    expectEq(/Pages:\s+1\n/.test(info), true, 'one page when fitted to one page');
    const text = execFileSync('pdftotext', ['-layout', pdf, '-']).toString();
    for (const want of ['Candidate', 'Total fees', 'Sum of Fee'])
      if (!text.includes(want)) throw new Error(`printed text lacks ${want}`);
    for (const chrome of ['Open workbook', 'Pivot summary', 'Page setup'])
      if (text.includes(chrome)) throw new Error(`window chrome printed: ${chrome}`);
    // The setup stays on the sheet: the dialog opens with it.
    await page.keyboard.press('Control+p');
    expectEq(await page.locator(tid('page-size')).inputValue(), 'a4', 'stored paper');
    await backdropClick('page');
  });

  await test('a workbook with links shows the links bar; Update reads the linked file', async () => {
    await standIn(() => window.__standIn.dialogs.open.push('/files/linked.xlsx'));
    await page.keyboard.press('Control+o');
    await page.getByRole('button', { name: "Don't Save" }).click().catch(() => {});
    await page.waitForSelector(tid('links-bar'));
    await waitText('doc-title', 'linked.xlsx');
    expectEq(await page.locator(tid('links-bar')).locator('span').innerText(), 'This workbook links to 1 file.', 'bar');
    await page.locator(tid('links-bar')).getByRole('button', { name: 'Update', exact: true }).click();
    await gone('links-bar');
    await waitText('status-msg', 'Links updated.');
    expectEq(await cellText('B1'), '42', 'B1 from Rates.xlsx');
    // The linked file changes; Edit Links updates that one link.
    await standIn((bytes) => window.__standIn.files.set('/files/Rates.xlsx', bytes), makeBook({ A1: '30' }));
    await menu('data-edit-links');
    await page.waitForSelector(tid('edit-links-dialog'));
    expectEq(await page.locator('.edit-links-status').allInnerTexts(), ['OK'], 'status');
    expectEq(await page.locator('.edit-links-path').innerText(), '/files/Rates.xlsx', 'resolved path');
    await page.locator(tid('edit-links-row-1')).getByRole('button', { name: 'Update', exact: true }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="cell-B1"] .cell-text')?.textContent === '60');
    // Change Source… points the link at another file.
    await standIn(() => window.__standIn.dialogs.open.push('/files/Rates2.xlsx'));
    await page.getByRole('button', { name: 'Change Source…' }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="cell-B1"] .cell-text')?.textContent === '100');
    expectEq(await page.locator('.edit-links-path').innerText(), '/files/Rates2.xlsx', 'new source');
    // A source that is gone.
    await standIn(() => window.__standIn.files.delete('/files/Rates2.xlsx'));
    await page.getByRole('button', { name: 'Update all' }).click();
    await waitText('status-msg', 'Updated links; 1 file could not be found.');
    expectEq(await page.locator('.edit-links-status').allInnerTexts(), ['Not found'], 'missing');
    await backdropClick('edit-links');
    const back = await saved('/files/linked.xlsx', 'Sheet1');
    if (!String(back.cells.B1).includes('Rates2.xlsx')) throw new Error(`B1 formula ${back.cells.B1}`);
  });

  await test("Don't update keeps the saved values and hides the bar", async () => {
    await standIn(() => window.__standIn.dialogs.open.push('/files/linked.xlsx'));
    await page.keyboard.press('Control+o');
    await page.waitForSelector(tid('links-bar'));
    await page.locator(tid('links-bar')).getByRole('button', { name: "Don't update" }).click();
    await gone('links-bar');
    await waitText('status-msg', 'Kept the values saved in this workbook.');
    await page.locator(tid('links-bar')).count();
  });
} finally {
  await context.close();
  server.close();
}
if (pageErrors.length) failures.push(...pageErrors.map((e) => `page error: ${e}`));
if (failures.length) {
  console.log(`\nui-browser dialogs: ${failures.length} failure(s)`);
  for (const f of failures) console.log(`  ${f}`);
  process.exit(1);
}
console.log('ui-browser dialogs: all checks passed');
