// What the browser suites share: a local server for the built UI, headless
// Chromium with an in-memory stand-in for the host commands (files, dialogs,
// events), and small helpers to name steps and check what the page shows.
import { mkdirSync, mkdtempSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';

export const root = resolve(new URL('../../..', import.meta.url).pathname);
const site = resolve(root, process.env.LL_UI_DIR ?? 'build/ui');
const { chromium } = createRequire(join(root, 'ui/package.json'))('playwright-core');

const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };

function serve() {
  return createServer((req, res) => {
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
}

// The stand-in host: a file store, scripted dialog answers and recorded calls.
function standInHost(seed) {
  // The tips that greet a first start were closed before (dialogs.mjs checks them).
  localStorage.setItem('tallyvane.tips.seen', '1');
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
        return window.__standIn.recent;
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
  window.__TALLYVANE__ = {
    invoke,
    listen,
    window: {
      label: 'main',
      setTitle: async (t) => calls.push({ cmd: 'set_title', args: { t } }),
      setSize: noop,
      setPosition: noop,
      scaleFactor: async () => 1,
      innerSize: async () => ({ width: 1280, height: 800 }),
      outerPosition: async () => ({ x: 0, y: 0 }),
      onMoved: () => () => {},
      onResized: () => () => {},
      onCloseRequested: () => () => {},
      destroy: noop,
    },
    createWindow: noop,
    dialog: {
      open: async () => dialogs.open.shift() ?? null,
      save: async () => dialogs.save.shift() ?? null,
    },
  };
  window.__standIn = {
    files,
    calls,
    dialogs,
    recent: [],
    emit: (event, payload) => listeners.get(event)?.forEach((h) => h(payload)),
  };
}

// Starts the server and the browser with `seed` (path → byte array) as the
// stand-in's files; `suite` names the scratch folder below build/e2e.
export async function startSuite(suite, seed) {
  const scratch = join(root, 'build/e2e', suite);
  mkdirSync(scratch, { recursive: true });
  const server = serve();
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const profile = mkdtempSync(join(tmpdir(), `ledgerloft-${suite}-`));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
  });
  const page = context.pages()[0] ?? (await context.newPage());
  await page.addInitScript(standInHost, seed);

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
      await page.screenshot({ path: join(scratch, `fail-${failures.length}.png`) }).catch(() => {});
    }
  }
  const tid = (id) => `[data-testid="${id}"]`;
  const text = (id) => page.locator(tid(id)).innerText();
  const waitText = async (id, expected) => {
    await page
      .waitForFunction(([sel, want]) => document.querySelector(sel)?.textContent === want, [tid(id), expected], {
        timeout: 10000,
      })
      .catch(async () => {
        const got = await page.locator(tid(id)).textContent().catch(() => '(missing)');
        throw new Error(`${id}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(got)}`);
      });
  };
  const cellText = async (key) => (await page.locator(tid(`cell-${key}`)).innerText()).trim();
  const selectCell = async (key) => {
    await page.locator(tid(`cell-${key}`)).click();
    await waitText('addr', key);
  };
  const standIn = (fn, arg) => page.evaluate(fn, arg);
  // Closes the browser and the server, prints the verdict and exits.
  async function finish() {
    await context.close();
    server.close();
    if (pageErrors.length) failures.push(...pageErrors.map((e) => `page error: ${e}`));
    if (failures.length) {
      console.log(`\n${suite}: ${failures.length} failure(s)`);
      for (const f of failures) console.log(`  ${f}`);
      process.exit(1);
    }
    console.log(`${suite}: all checks passed`);
  }
  return { page, url, scratch, test, tid, text, waitText, cellText, selectCell, standIn, finish };
}

export function expectEq(actual, expected, what) {
  if (actual !== expected) throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
}
