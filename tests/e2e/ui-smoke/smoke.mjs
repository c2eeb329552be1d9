// Serves build/ui on 127.0.0.1, opens it in headless Chromium and checks that
// the start view renders and that the engine module loads and answers.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';

const root = resolve(new URL('../../..', import.meta.url).pathname);
const site = join(root, 'build/ui');
const scratch = join(root, 'build/e2e/ui-smoke');
const { chromium } = createRequire(join(root, 'ui/package.json'))('playwright-core');

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
};

const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
  const file = normalize(join(site, path === '/' ? 'index.html' : path));
  let ok = file.startsWith(site + sep);
  try {
    ok = ok && statSync(file).isFile();
  } catch {
    ok = false;
  }
  if (!ok) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const url = `http://127.0.0.1:${server.address().port}/`;

const profile = mkdtempSync(join(tmpdir(), 'ledgerloft-ui-smoke-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
  ],
});

const problems = [];
const check = (cond, what) => {
  if (!cond) problems.push(what);
};
const page = context.pages()[0] ?? (await context.newPage());
page.on('pageerror', (err) => problems.push(`page error: ${err.message}`));
page.on('console', (msg) => {
  // Failed requests are reported below with their address.
  if (msg.type() === 'error' && !msg.text().startsWith('Failed to load resource')) {
    problems.push(`console error: ${msg.text()}`);
  }
});
page.on('response', (response) => {
  // The browser asks for a favicon on its own; the page names none.
  if (response.status() >= 400 && !response.url().endsWith('/favicon.ico')) {
    problems.push(`HTTP ${response.status()} for ${response.url()}`);
  }
});

try {
  await page.goto(url);
  await page.waitForSelector('[data-testid="app"]:not([data-engine="loading"])', { timeout: 30000 });
  const engineState = await page.getAttribute('[data-testid="app"]', 'data-engine');
  check(engineState === 'ready', `engine state is ${engineState}, not ready`);

  const copy = await page.textContent('[data-testid="empty"] .empty-copy');
  check(
    copy === 'Open an Excel workbook, or start from a placement, commission, or goals template.',
    `start view text: ${copy}`,
  );
  check((await page.textContent('.wordmark-hero')) === 'Ledgerloft', 'wordmark');
  const open = page.getByRole('button', { name: 'Open workbook' });
  const fromTemplate = page.getByRole('button', { name: 'New from template' });
  check(await open.isEnabled(), '"Open workbook" is not an enabled button');
  check(await fromTemplate.isEnabled(), '"New from template" is not an enabled button');
  check(
    (await page.textContent('[data-testid="status-msg"]')) === 'Open a workbook to get started.',
    'status text',
  );

  // The module the page loaded answers through its embind session.
  const answers = await page.evaluate(async () => {
    const engine = await globalThis.createLedgerloftEngine();
    const session = new engine.Session();
    try {
      return {
        unknown: JSON.parse(session.run(JSON.stringify({ op: 'noSuchCommand' }))),
        malformed: JSON.parse(session.run('{not json')),
        canUndo: session.canUndo(),
      };
    } finally {
      session.delete();
    }
  });
  check(
    answers.unknown.ok === false && typeof answers.unknown.message === 'string' && answers.unknown.message.includes('noSuchCommand'),
    `unknown command answer: ${JSON.stringify(answers.unknown)}`,
  );
  check(answers.malformed.ok === false && typeof answers.malformed.message === 'string', `malformed command answer: ${JSON.stringify(answers.malformed)}`);
  check(answers.canUndo === false, 'a fresh session can undo');
} catch (err) {
  problems.push(String(err?.stack ?? err));
} finally {
  if (problems.length) {
    mkdirSync(scratch, { recursive: true });
    await page.screenshot({ path: join(scratch, 'failure.png') }).catch(() => {});
  }
  await context.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}

if (problems.length) {
  console.error(`ui-smoke: FAILED\n  ${problems.join('\n  ')}`);
  process.exit(1);
}
console.log('ui-smoke: start view and engine module OK');
