// Time from committing a typed value (Enter in the cell editor) to the grid
// showing the new value, on workbooks of 10,000 and 100,000 filled cells
// with formulas (each commit copies and recalculates the whole workbook),
// and the frame time of scrolling through those sheets.
// Runs the built UI (build/ui, or LL_UI_DIR) in headless Chromium.
import { readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';

const root = resolve(new URL('..', import.meta.url).pathname);
const site = resolve(root, process.env.LL_UI_DIR ?? 'build/ui');
try {
  statSync(join(site, 'index.html'));
} catch {
  console.log(`ui_commit_bench: ${site}/index.html is missing (make ui)`);
  process.exit(0);
}
const { chromium } = createRequire(join(root, 'ui/package.json'))('playwright-core');
const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
  const file = normalize(join(site, path === '/' ? 'index.html' : path));
  try {
    if (!file.startsWith(site + sep) || !statSync(file).isFile()) throw new Error();
  } catch {
    return void res.writeHead(404).end();
  }
  res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const context = await chromium.launchPersistentContext(mkdtempSync(join(tmpdir(), 'll-bench-')), {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: { width: 1280, height: 800 },
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking'],
});
const page = context.pages()[0] ?? (await context.newPage());
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await page.waitForSelector('[data-testid="app"][data-engine="ready"]', { timeout: 30000 });

const ROUNDS = 15;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

for (const cells of [10000, 100000]) {
  // A new workbook, then one import of `rows` rows of 10 columns: five
  // numbers and five formulas over them.
  await page.keyboard.press('Control+n');
  const dontSave = page.getByRole('button', { name: "Don't Save" });
  if (await dontSave.isVisible().catch(() => false)) await dontSave.click();
  await page.waitForSelector('[data-testid="grid-scroll"]');
  const rows = cells / 10;
  const lines = [];
  for (let r = 1; r <= rows; r++) {
    lines.push([r, r * 2, r % 7, r % 13, r / 4, `=A${r}+B${r}`, `=C${r}*D${r}`, `=SUM(A${r}:E${r})`, `=F${r}-G${r}`, `=IF(A${r}>5,H${r},0)`].join('\t'));
  }
  const importMs = await page.evaluate((text) => {
    const t0 = performance.now();
    const ok = window.__ledgerloftBench?.(text);
    return ok ? performance.now() - t0 : -1;
  }, lines.join('\n'));
  if (importMs < 0) {
    console.log('ui_commit_bench: the page exposes no bench hook; build the UI in this tree');
    break;
  }
  await page.locator('[data-testid="cell-A1"]').click();
  const times = [];
  for (let i = 0; i < ROUNDS; i++) {
    const value = String(1000 + i);
    await page.keyboard.type(value);
    const ms = await page.evaluate((want) => {
      return new Promise((done) => {
        const input = document.querySelector('[data-testid="cell-input"]');
        let t0 = 0;
        const check = () => document.querySelector('[data-testid="cell-A1"]')?.textContent === want;
        const obs = new MutationObserver(() => {
          if (check()) {
            obs.disconnect();
            done(performance.now() - t0);
          }
        });
        obs.observe(document.querySelector('.grid-inner'), { subtree: true, childList: true, characterData: true });
        t0 = performance.now();
        input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      });
    }, value);
    times.push(ms);
    await page.keyboard.press('ArrowUp');
  }
  // Scrolling: jump through the sheet and time each frame until the grid has
  // drawn the rows at the new position.
  const frames = await page.evaluate(async () => {
    const grid = document.querySelector('[data-testid="grid-scroll"]');
    const out = [];
    const step = Math.floor((grid.scrollHeight - grid.clientHeight) / 40);
    for (let i = 1; i <= 40; i++) {
      const t0 = performance.now();
      grid.scrollTop = i * step;
      grid.dispatchEvent(new Event('scroll'));
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      out.push(performance.now() - t0);
    }
    grid.scrollTop = 0;
    return out;
  });
  console.log(
    `scroll frame, ${cells.toLocaleString('en-US')} filled cells: median ${median(frames).toFixed(1)} ms, max ${Math.max(...frames).toFixed(1)} ms`,
  );
  console.log(
    `commit-to-display, ${cells.toLocaleString('en-US')} filled cells (${cells / 2} formulas): ` +
      `median ${median(times).toFixed(1)} ms, min ${Math.min(...times).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms` +
      ` (import ${importMs.toFixed(0)} ms)`,
  );
}
await context.close();
server.close();
