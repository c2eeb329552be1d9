// Time from committing a typed value (Enter in the cell editor) to the grid
// showing the new value, on workbooks of 10,000 and 100,000 filled cells
// with formulas (each commit copies and recalculates the whole workbook),
// and the frame time of scrolling through those sheets.
// Runs the built UI (build/ui, or LL_UI_DIR) in headless Chromium.
//
// Each commit is split into the engine's edit (the Session.run that clones,
// applies and recalculates), the engine queries the UI makes before the cell
// shows the value (layout, window of cells, formula bar), and the rest (React
// render and commit, effects, forced layout): so the numbers show which side
// dominates. The engine calls are timed by wrapping the module's Session from
// outside the page's code, which the page itself does not know about.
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
await page.addInitScript(() => {
  // The engine script defines this factory (see ui/src/engine/loader.ts).
  const NAME = 'createLedgerloftEngine';
  const calls = [];
  window.__engineCalls = calls;
  let factory;
  Object.defineProperty(window, NAME, {
    configurable: true,
    get: () => factory,
    set: (make) => {
      factory = async (options) => {
        const module = await make(options);
        const proto = module.Session.prototype;
        for (const name of ['run', 'undo', 'redo', 'canUndo', 'canRedo']) {
          const inner = proto[name];
          proto[name] = function (...args) {
            const t0 = performance.now();
            const out = inner.apply(this, args);
            let op = name;
            if (name === 'run') {
              const m = /"op":"([^"]*)"/.exec(args[0]);
              op = m ? m[1] : 'run';
            }
            calls.push({ op, ms: performance.now() - t0 });
            return out;
          };
        }
        return module;
      };
    },
  });
});
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await page.waitForSelector('[data-testid="app"][data-engine="ready"]', { timeout: 30000 });

const ROUNDS = Number(process.env.LL_BENCH_ROUNDS) || 15;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const EDIT_OP = 'setCellFromText';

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
  const split = { edit: [], queries: [], ui: [], frame: [] };
  let queryOps = '';
  for (let i = 0; i < ROUNDS; i++) {
    const value = String(1000 + i);
    await page.keyboard.type(value);
    const round = await page.evaluate((want) => {
      return new Promise((done) => {
        const input = document.querySelector('[data-testid="cell-input"]');
        let t0 = 0;
        const check = () => document.querySelector('[data-testid="cell-A1"]')?.textContent === want;
        const obs = new MutationObserver(() => {
          if (check()) {
            obs.disconnect();
            const total = performance.now() - t0;
            const calls = window.__engineCalls.splice(0);
            // The next frame: style, layout and paint of the change.
            requestAnimationFrame(() => setTimeout(() => done({ total, calls, frame: performance.now() - t0 })));
          }
        });
        obs.observe(document.querySelector('.grid-inner'), { subtree: true, childList: true, characterData: true });
        window.__engineCalls.length = 0;
        t0 = performance.now();
        input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      });
    }, value);
    const edit = round.calls.filter((c) => c.op === EDIT_OP).reduce((a, c) => a + c.ms, 0);
    const queries = round.calls.filter((c) => c.op !== EDIT_OP);
    const queryMs = queries.reduce((a, c) => a + c.ms, 0);
    times.push(round.total);
    split.edit.push(edit);
    split.queries.push(queryMs);
    split.ui.push(round.total - edit - queryMs);
    split.frame.push(round.frame);
    queryOps = queries.map((c) => c.op).join(', ');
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
  console.log(
    `  medians: engine edit ${median(split.edit).toFixed(1)} ms, engine queries ${median(split.queries).toFixed(1)} ms` +
      ` (${queryOps || 'none'}), UI render and effects ${median(split.ui).toFixed(1)} ms,` +
      ` until the next frame ${median(split.frame).toFixed(1)} ms`,
  );
}
await context.close();
server.close();
