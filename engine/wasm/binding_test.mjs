// The engine module as JavaScript sees it: load build/wasm/ledgerloft-engine
// in Node and drive a session through the embind binding.
//   node --test engine/wasm/   (make wasm-node-test)
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { after, before, describe, it } from 'node:test';

const moduleDir = new URL('../../build/wasm/', import.meta.url);
const require = createRequire(import.meta.url);

let engine;
before(async () => {
  const createLedgerloftEngine = require(new URL('ledgerloft-engine.js', moduleDir).pathname);
  // Node's fetch cannot read file paths: hand the module its bytes.
  engine = await createLedgerloftEngine({
    wasmBinary: readFileSync(new URL('ledgerloft-engine.wasm', moduleDir)),
  });
});

function open() {
  const raw = new engine.Session();
  return {
    raw,
    run: (command) => JSON.parse(raw.run(JSON.stringify(command))),
  };
}

describe('engine session over the binding', () => {
  const sessions = [];
  const session = () => {
    const s = open();
    sessions.push(s.raw);
    return s;
  };
  after(() => sessions.forEach((s) => s.delete()));

  it('enters text, numbers and formulas and reads back values and display text', () => {
    const s = session();
    assert.deepEqual(s.run({ op: 'setCellFromText', ref: 'A1', text: '41' }), { ok: true });
    assert.deepEqual(s.run({ op: 'setCellFromText', ref: 'A2', text: '=A1+1' }), { ok: true });
    assert.deepEqual(s.run({ op: 'setCellFromText', ref: 'B1', text: 'Grüße "quoted"' }), { ok: true });
    const { cells } = s.run({ op: 'getCells', range: 'A1:B2' });
    assert.equal(cells.A1.value, 41);
    assert.equal(cells.A2.value, 42);
    assert.equal(cells.A2.text, '42');
    assert.equal(cells.A2.formula, 'A1+1');
    assert.equal(cells.B1.value, 'Grüße "quoted"');
  });

  it('keeps undo history per session', () => {
    const a = session();
    const b = session();
    a.run({ op: 'setCellFromText', ref: 'C3', text: '7' });
    assert.equal(a.raw.canUndo(), true);
    assert.equal(b.raw.canUndo(), false);
    assert.equal(a.raw.undo(), true);
    assert.equal(a.run({ op: 'getCell', ref: 'C3' }), null);
    assert.equal(a.raw.canRedo(), true);
    assert.equal(a.raw.redo(), true);
    assert.equal(a.run({ op: 'getCell', ref: 'C3' }).value, 7);
    assert.equal(b.raw.undo(), false);
  });

  it('answers a refused command with {"ok": false, "message"} and stays usable', () => {
    const s = session();
    const cases = [
      [JSON.stringify({ op: 'noSuchCommand' }), /noSuchCommand/],
      ['{not json', /parse error/],
      [JSON.stringify({ op: 'setCellFromText', text: '1' }), /ref/],
      [JSON.stringify({ op: 'getCells', range: 'A1:B2', sheet: 'Missing' }), /Missing/],
    ];
    for (const [text, message] of cases) {
      const answer = JSON.parse(s.raw.run(text));
      assert.deepEqual(Object.keys(answer).sort(), ['message', 'ok'], text);
      assert.equal(answer.ok, false, text);
      assert.match(answer.message, message, text);
    }
    // A refused edit is no commit: nothing to undo, and the session still works.
    assert.equal(s.raw.canUndo(), false);
    assert.deepEqual(s.run({ op: 'setCellFromText', ref: 'A1', text: '5' }), { ok: true });
    assert.equal(s.run({ op: 'getCell', ref: 'A1' }).value, 5);
  });

  it('opens, saves and refuses packages through the session', () => {
    const s = session();
    s.run({ op: 'setCellFromText', ref: 'A1', text: '=1/0' });
    // An error value is a value, not a refusal.
    assert.deepEqual(s.run({ op: 'getCell', ref: 'A1' }).value, { error: '#DIV/0!' });
    const bytes = s.raw.packageBytes('/tmp/Book.xlsx');
    assert.ok(bytes instanceof Uint8Array && bytes.length > 0);
    assert.equal(s.raw.markSaved('/tmp/Other.xlsx'), false);
    assert.equal(s.raw.markSaved('/tmp/Book.xlsx'), true);
    assert.equal(s.run({ op: 'getSessionState' }).dirty, false);

    const t = session();
    assert.deepEqual(JSON.parse(t.raw.openPackage(bytes, 'Book.xlsx', null)), {
      ok: true,
      sheets: 1,
      formulas: 1,
      percent: 100,
      links: 0,
    });
    const refused = JSON.parse(t.raw.openPackage(new Uint8Array([1, 2, 3]), 'Bad.xlsx', null));
    assert.deepEqual(Object.keys(refused).sort(), ['message', 'ok']);
    assert.equal(refused.ok, false);
    assert.equal(t.run({ op: 'getSessionState' }).name, 'Book.xlsx');
  });
});
