// Time from committing a typed value (Enter in the cell editor) to the grid
// showing the new value, on workbooks of 10,000, 100,000 and 1,000,000
// filled cells, half of them formulas (LL_BENCH_COMMIT_CELLS picks sizes),
// and the frame time of scrolling a sheet of 100,000 rows: wheel-sized steps
// and scroll-bar jumps; the time from an arrow-key move of the active
// cell on a workbook of 100,000 filled cells to the ribbon showing the new
// cell's style; and the frame time of scrolling a sheet that holds 20 charts.
// LL_BENCH_PARTS picks the parts to run ("commit", "scroll", "move", "charts"; all by
// default).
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
  // A first start greets the user with tips; they were closed before.
  localStorage.setItem('tallyvane.tips.seen', '1');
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
const PARTS = (process.env.LL_BENCH_PARTS ?? 'commit,scroll,move,charts').split(',');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.max(0, Math.ceil(xs.length * 0.95) - 1)];
const EDIT_OP = 'setCellFromText';

async function newWorkbook() {
  await page.keyboard.press('Control+n');
  const dontSave = page.getByRole('button', { name: "Don't Save" });
  if (await dontSave.isVisible().catch(() => false)) await dontSave.click();
  await page.waitForSelector('[data-testid="grid-scroll"]');
}

async function importRows(lines) {
  return page.evaluate((text) => {
    const t0 = performance.now();
    const ok = window.__ledgerloftBench?.(text);
    return ok ? performance.now() - t0 : -1;
  }, lines.join('\n'));
}

// Scrolling a sheet of 100,000 rows by 5 columns (numbers and short texts),
// first, in a fresh page: after the large workbooks of the commit part the
// whole page runs slower (every frame, idle ones too, by about half).
// Each step moves the scroll position once and waits until the grid shows
// the rows at the new position. Two numbers per step:
// - work: main-thread CPU time the step cost (script, style, layout, paint),
//   from the browser's own counters; a frame stays smooth under 16 ms. CPU
//   time rather than wall time, so that other processes on a busy machine
//   do not count; the "idle" line shows what a step costs with no scroll
//   (the counter queries and the frame itself);
// - drawn: time from the scroll until the end of the first frame that shows
//   the new rows, which includes waiting for the display's next frame.
// Beside the work, the time spent in engine calls during the step (wall
// time, part of the script time): where conditional formats would show up.
if (PARTS.includes('scroll')) {
  await newWorkbook();
  const ROWS = 100000;
  const words = ['north', 'south', 'east', 'west', 'central'];
  const lines = [];
  for (let r = 1; r <= ROWS; r++) lines.push([r, `Item ${r}`, r * 0.25, r % 97, words[r % 5]].join('\t'));
  const importMs = await importRows(lines);
  if (importMs < 0) {
    console.log('ui_commit_bench: the page exposes no bench hook; build the UI in this tree');
  } else {
    await page.waitForSelector(`[data-testid="row-head-1"]`);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const counters = async () => {
      const { metrics } = await cdp.send('Performance.getMetrics');
      return Object.fromEntries(metrics.map((m) => [m.name, m.value * 1000]));
    };
    const geometry = await page.evaluate(() => {
      const grid = document.querySelector('[data-testid="grid-scroll"]');
      const head = document.querySelector('[data-testid="row-head-1"]');
      return {
        max: grid.scrollHeight - grid.clientHeight,
        rowPx: head.getBoundingClientRect().height,
      };
    });
    const step = (top) =>
      page.evaluate(
        async ({ top, rowPx }) => {
          const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
          const grid = document.querySelector('[data-testid="grid-scroll"]');
          // The row in the middle of the viewport must be drawn.
          const want = Math.floor((top + (grid.clientHeight - 24) / 2) / rowPx) + 1;
          window.__engineCalls.length = 0;
          const t0 = performance.now();
          grid.scrollTop = top;
          grid.dispatchEvent(new Event('scroll'));
          let frames = 0;
          do {
            await frame();
            frames++;
          } while (!document.querySelector(`[data-testid="cell-A${want}"]`) && frames < 20);
          const engine = window.__engineCalls.reduce((sum, c) => sum + c.ms, 0);
          return { drawn: performance.now() - t0, engine, ok: frames < 20 };
        },
        { top, rowPx: geometry.rowPx },
      );
    // Each run starts from `start`, unmeasured.
    const run = async (name, start, tops) => {
      const work = [];
      const drawn = [];
      const engine = [];
      const split = {
        ScriptDuration: [],
        RecalcStyleDuration: [],
        LayoutDuration: [],
      };
      let missed = 0;
      await step(start);
      for (const top of tops) {
        const before = await counters();
        const out = await step(top);
        const after = await counters();
        work.push(after.ThreadTime - before.ThreadTime);
        for (const k of Object.keys(split)) split[k].push(after[k] - before[k]);
        drawn.push(out.drawn);
        engine.push(out.engine);
        if (!out.ok) missed++;
      }
      console.log(
        `scroll ${name}, ${ROWS.toLocaleString('en-US')} rows: work per frame median ${median(work).toFixed(1)} ms,` +
          ` p95 ${p95(work).toFixed(1)} ms, max ${Math.max(...work).toFixed(1)} ms` +
          ` (script ${median(split.ScriptDuration).toFixed(1)}, style ${median(split.RecalcStyleDuration).toFixed(1)},` +
          ` layout ${median(split.LayoutDuration).toFixed(1)} ms medians;` +
          ` in the engine median ${median(engine).toFixed(1)}, p95 ${p95(engine).toFixed(1)} ms);` +
          ` drawn after median ${median(drawn).toFixed(1)} ms, p95 ${p95(drawn).toFixed(1)} ms` +
          (missed ? `; ${missed} steps never drew their rows` : ''),
      );
    };
    await run('idle (no movement)', 0, Array(20).fill(0));
    // A mouse wheel notch: 3 rows per frame for 60 frames, from the middle.
    const mid = Math.floor(geometry.max / 2);
    const wheelPx = 3 * geometry.rowPx;
    await run(
      `wheel (${wheelPx} px steps)`,
      mid,
      Array.from({ length: 60 }, (_, i) => mid + (i + 1) * wheelPx),
    );
    // Scroll-bar drags: 40 jumps of 1/40 of the sheet, every frame a new window.
    const jump = Math.floor(geometry.max / 40);
    await run(
      'jumps (1/40 of the sheet)',
      0,
      Array.from({ length: 40 }, (_, i) => (i + 1) * jump),
    );
    console.log(`  (import of the 100,000-row sheet ${importMs.toFixed(0)} ms)`);

    // The same sheet with five conditional-format rules over whole columns:
    // a data bar, a formula rule, a colour scale, a top-10 % rule and a text
    // rule. Whatever a rule needs from its whole column is worked out once
    // per change, so scrolling should cost about what it did without them.
    const col = (c) => `${c}1:${c}1048576`;
    const fill = { fill: '#FFC7CE', fontColor: '#9C0006' };
    const rules = [
      { type: 'dataBar', thresholds: [{ type: 'min' }, { type: 'max' }], colors: ['#638EC6'], ranges: [col('A')] },
      { type: 'expression', formula: '$D1>50', dxf: fill, ranges: [col('B')] },
      {
        type: 'colorScale',
        thresholds: [{ type: 'min' }, { type: 'percentile', val: '50' }, { type: 'max' }],
        colors: ['#F8696B', '#FFEB84', '#63BE7B'],
        ranges: [col('C')],
      },
      { type: 'top10', rank: 10, percent: true, dxf: fill, ranges: [col('D')] },
      { type: 'containsText', operator: 'containsText', text: 'north', dxf: fill, ranges: [col('E')] },
    ];
    await step(0);
    const added = await page.evaluate(async (list) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
      const times = [];
      for (const rule of list) {
        const t0 = performance.now();
        if (!window.__ledgerloftBenchCommit?.({ op: 'addConditionalRule', rule })) return null;
        await frame();
        times.push(performance.now() - t0);
      }
      return times;
    }, rules);
    if (!added) {
      console.log('ui_commit_bench: the page cannot add conditional-format rules; build the UI in this tree');
    } else {
      console.log(
        `  adding the 5 whole-column rules, each until drawn: ${added.map((t) => t.toFixed(0)).join(', ')} ms`,
      );
      await run(
        `wheel with 5 whole-column rules (${wheelPx} px steps)`,
        mid,
        Array.from({ length: 60 }, (_, i) => mid + (i + 1) * wheelPx),
      );
      await run(
        'jumps with 5 whole-column rules (1/40 of the sheet)',
        0,
        Array.from({ length: 40 }, (_, i) => (i + 1) * jump),
      );
      const drawnRules = await page.evaluate(
        () => document.querySelectorAll('.cf-bar').length + document.querySelectorAll('.cell.has-fill').length,
      );
      console.log(`  (cells drawn with a bar or a rule's fill at the end: ${drawnRules})`);
    }
    // A new workbook keeps the grid's scroll position: back to the top.
    await step(0);
  }
}

// Scrolling a sheet with 20 charts (a 4 by 5 grid of column charts over
// numbers), wheel-sized steps down and back up: the work per frame and the
// time until the frame after each step, first without the charts and then
// with them, in the same page; then both side by side and a verdict.
if (PARTS.includes('charts')) {
  await newWorkbook();
  const lines = [];
  for (let r = 1; r <= 120; r++) lines.push(Array.from({ length: 28 }, (_, c) => ((r * 7 + c * 13) % 50) + c).join('\t'));
  const importMs = await importRows(lines);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const counters = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return Object.fromEntries(metrics.map((m) => [m.name, m.value * 1000]));
  };
  const step = (top) =>
    page.evaluate(async (top) => {
      const grid = document.querySelector('[data-testid="grid-scroll"]');
      const t0 = performance.now();
      grid.scrollTop = top;
      grid.dispatchEvent(new Event('scroll'));
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
      const ms = performance.now() - t0;
      // The charts drawn on the page after this step.
      const ids = [...document.querySelectorAll('.chart-overlay')]
        .filter((e) => e.querySelector('canvas')?.width > 0)
        .map((e) => e.dataset.testid);
      return { ms, ids };
    }, top);
  // Down and back up in wheel-sized steps.
  const scrollRun = async (what) => {
    const max = await page.evaluate(() => {
      const grid = document.querySelector('[data-testid="grid-scroll"]');
      return grid.scrollHeight - grid.clientHeight;
    });
    const wheel = 60;
    const tops = [];
    for (let t = wheel; t <= max; t += wheel) tops.push(t);
    for (let t = max - wheel; t >= 0; t -= wheel) tops.push(t);
    const work = [];
    const drawn = [];
    const split = { ScriptDuration: [], RecalcStyleDuration: [], LayoutDuration: [] };
    await step(0);
    const seen = new Set();
    for (const top of tops) {
      const before = await counters();
      const { ms, ids } = await step(top);
      drawn.push(ms);
      for (const id of ids) seen.add(id);
      const after = await counters();
      work.push(after.ThreadTime - before.ThreadTime);
      for (const k of Object.keys(split)) split[k].push(after[k] - before[k]);
    }
    await step(0);
    const visible = await page.evaluate(() => document.querySelectorAll('.chart-overlay canvas').length);
    console.log(
      `scroll ${what} (${tops.length} steps of ${wheel} px over ${max} px): work per frame median` +
        ` ${median(work).toFixed(1)} ms, p95 ${p95(work).toFixed(1)} ms, max ${Math.max(...work).toFixed(1)} ms` +
        ` (script ${median(split.ScriptDuration).toFixed(1)}, style ${median(split.RecalcStyleDuration).toFixed(1)},` +
        ` layout ${median(split.LayoutDuration).toFixed(1)} ms medians); frame after median ${median(drawn).toFixed(1)} ms,` +
        ` p95 ${p95(drawn).toFixed(1)} ms; ${visible} chart canvases on the page at the top, ${seen.size} charts shown` +
        ` during the scroll; a smooth frame is under 16.7 ms`,
    );
    return { median: median(work), p95: p95(work) };
  };
  // The same sheet without charts first: what scrolling costs anyway.
  const plain = importMs < 0 ? null : await scrollRun('the same sheet without charts');
  // What the charts do while the sheet scrolls, counted rather than timed
  // (a loaded machine makes times noisy): drawing calls on their canvases
  // and callbacks of the page's mutation observers (a chart library that
  // watches the document for each chart runs one for every change of the
  // grid's cells).
  await page.evaluate(() => {
    const counts = { draws: 0, observed: 0 };
    window.__chartCounts = counts;
    const Observer = window.MutationObserver;
    window.MutationObserver = class extends Observer {
      constructor(callback) {
        super((records, observer) => {
          counts.observed += 1;
          callback(records, observer);
        });
      }
    };
    const proto = CanvasRenderingContext2D.prototype;
    for (const name of ['fillRect', 'fillText', 'stroke', 'fill', 'clearRect', 'drawImage']) {
      const inner = proto[name];
      proto[name] = function (...args) {
        counts.draws += 1;
        return inner.apply(this, args);
      };
    }
  });
  const made = await page.evaluate(() => {
    const letters = (c) => (c <= 26 ? String.fromCharCode(64 + c) : 'A' + String.fromCharCode(64 + c - 26));
    let n = 0;
    for (let row = 0; row < 5; row++)
      for (let col = 0; col < 4; col++) {
        const c = 1 + col * 7;
        const r = 1 + row * 20;
        if (window.__ledgerloftBenchChart?.(`${letters(c)}${r}:${letters(c + 1)}${r + 11}`)) n++;
      }
    return n;
  });
  if (importMs < 0 || made !== 20) {
    console.log(`ui_commit_bench: could not place 20 charts (${made}); build the UI in this tree`);
  } else {
    // Charts far from the view are not on the page: wait for the first ones.
    await page.waitForFunction(() => document.querySelectorAll('.chart-overlay canvas').length > 0, null, { timeout: 20000 });
    // Let the charts finish drawing before the scroll starts.
    await page.waitForTimeout(1000);
    await page.evaluate(() => Object.assign(window.__chartCounts, { draws: 0, observed: 0 }));
    const withCharts = await scrollRun('with 20 charts');
    const counts = await page.evaluate(() => window.__chartCounts);
    console.log(
      `scroll with 20 charts: ${counts.draws} canvas drawing calls and ${counts.observed} mutation-observer callbacks` +
        ` during the scroll (0 and 0: the charts are drawn once and only placed while scrolling)`,
    );
    // The verdict: smooth is a median frame within one display frame at
    // 60 Hz, a p95 within two, and charts adding at most a quarter to what
    // the same scroll costs without them.
    const LIMIT = { median: 16.7, p95: 33, ratio: 1.25 };
    const ratio = withCharts.median / plain.median;
    const failed = [];
    if (withCharts.median > LIMIT.median) failed.push(`median over ${LIMIT.median} ms`);
    if (withCharts.p95 > LIMIT.p95) failed.push(`p95 over ${LIMIT.p95} ms`);
    if (ratio > LIMIT.ratio) failed.push(`charts add over ${LIMIT.ratio}x`);
    console.log(
      `scroll work per frame, without charts / with 20 charts: median ${plain.median.toFixed(1)} /` +
        ` ${withCharts.median.toFixed(1)} ms, p95 ${plain.p95.toFixed(1)} / ${withCharts.p95.toFixed(1)} ms;` +
        ` with / without ${ratio.toFixed(2)}x (medians), ${(withCharts.p95 / plain.p95).toFixed(2)}x (p95)`,
    );
    console.log(
      `scroll with 20 charts: ${failed.length ? `NOT SMOOTH (${failed.join(', ')})` : 'SMOOTH'}` +
        ` (smooth: median <= ${LIMIT.median} ms and p95 <= ${LIMIT.p95} ms with the charts,` +
        ` and at most ${LIMIT.ratio}x the median without them)`,
    );
  }
}

// The commit targets: p95 commit-to-display by workbook size.
const COMMIT_TARGETS = { 100000: 50, 1000000: 100 };
const COMMIT_CELLS = (process.env.LL_BENCH_COMMIT_CELLS ?? '10000,100000,1000000').split(',').map(Number);
for (const cells of PARTS.includes('commit') ? COMMIT_CELLS : []) {
  // A new workbook, then one import of `rows` rows of 10 columns: five
  // numbers and five formulas over them.
  await newWorkbook();
  const rows = cells / 10;
  const lines = [];
  for (let r = 1; r <= rows; r++) {
    lines.push([r, r * 2, r % 7, r % 13, r / 4, `=A${r}+B${r}`, `=C${r}*D${r}`, `=SUM(A${r}:E${r})`, `=F${r}-G${r}`, `=IF(A${r}>5,H${r},0)`].join('\t'));
  }
  const importMs = await importRows(lines);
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
  console.log(
    `commit-to-display, ${cells.toLocaleString('en-US')} filled cells (${cells / 2} formulas): ` +
      `median ${median(times).toFixed(1)} ms, p95 ${p95(times).toFixed(1)} ms, min ${Math.min(...times).toFixed(1)} ms,` +
      ` max ${Math.max(...times).toFixed(1)} ms (import ${importMs.toFixed(0)} ms)` +
      (COMMIT_TARGETS[cells]
        ? `; target p95 <= ${COMMIT_TARGETS[cells]} ms: ${p95(times) <= COMMIT_TARGETS[cells] ? 'met' : 'NOT met'}`
        : ''),
  );
  console.log(
    `  medians: engine edit ${median(split.edit).toFixed(1)} ms, engine queries ${median(split.queries).toFixed(1)} ms` +
      ` (${queryOps || 'none'}), UI render and effects ${median(split.ui).toFixed(1)} ms,` +
      ` until the next frame ${median(split.frame).toFixed(1)} ms`,
  );
}

// Arrow-key moves between a bold cell (A1) and a plain one (A2) on a sheet
// of 100,000 filled cells: from the key press to the ribbon's Bold button
// showing the new cell's state (the store reads the cell's details, its
// displayed style and the selection summary, then React draws), and to the
// end of the next frame.
if (PARTS.includes('move')) {
  await newWorkbook();
  const rows = 10000;
  const lines = [];
  for (let r = 1; r <= rows; r++) {
    lines.push([r, r * 2, r % 7, r % 13, r / 4, `=A${r}+B${r}`, `=C${r}*D${r}`, `=SUM(A${r}:E${r})`, `=F${r}-G${r}`, `=IF(A${r}>5,H${r},0)`].join('\t'));
  }
  if ((await importRows(lines)) < 0) {
    console.log('ui_commit_bench: the page exposes no bench hook; build the UI in this tree');
  } else if (!(await page.locator('[data-testid="rbtn-bold"]').count())) {
    console.log('ui_commit_bench: this UI has no ribbon; the move part is skipped');
  } else {
    await page.locator('[data-testid="cell-A1"]').click();
    await page.locator('[data-testid="rbtn-bold"]').click();
    await page.waitForSelector('[data-testid="rbtn-bold"][aria-pressed="true"]');
    const times = [];
    const frames = [];
    const engine = [];
    let queryOps = '';
    for (let i = 0; i < ROUNDS * 2; i++) {
      const down = i % 2 === 0;
      const round = await page.evaluate((down) => {
        return new Promise((done) => {
          const bold = document.querySelector('[data-testid="rbtn-bold"]');
          const want = down ? 'false' : 'true';
          let t0 = 0;
          const obs = new MutationObserver(() => {
            if (bold.getAttribute('aria-pressed') !== want) return;
            obs.disconnect();
            const total = performance.now() - t0;
            const calls = window.__engineCalls.splice(0);
            requestAnimationFrame(() => setTimeout(() => done({ total, calls, frame: performance.now() - t0 })));
          });
          obs.observe(bold, { attributes: true });
          window.__engineCalls.length = 0;
          t0 = performance.now();
          window.dispatchEvent(new KeyboardEvent('keydown', { key: down ? 'ArrowDown' : 'ArrowUp', bubbles: true }));
        });
      }, down);
      times.push(round.total);
      frames.push(round.frame);
      engine.push(round.calls.reduce((a, c) => a + c.ms, 0));
      queryOps = round.calls.map((c) => c.op).join(', ');
    }
    console.log(
      `arrow-key move to ribbon updated, ${(rows * 10).toLocaleString('en-US')} filled cells: ` +
        `median ${median(times).toFixed(1)} ms, p95 ${p95(times).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms;` +
        ` until the next frame median ${median(frames).toFixed(1)} ms, p95 ${p95(frames).toFixed(1)} ms`,
    );
    console.log(`  median engine queries ${median(engine).toFixed(1)} ms (${queryOps || 'none'})`);
  }
}

await context.close();
server.close();
