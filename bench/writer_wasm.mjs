// Saves an edited package with the engine built to WebAssembly, in Node, the
// way the window does on Ctrl+S: open, one cell typed (B2), then
// Session.packageBytes. Prints the seconds of each save (RUNS of them, each
// after another edit) and the package's size; the C++ writer benchmark runs
// it beside the native save.
//   node bench/writer_wasm.mjs <dir with ledgerloft-engine.{js,wasm}> <file.xlsx> [runs]
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

const [dir, file, runsText] = process.argv.slice(2);
const runs = Number(runsText || 3);
const require = createRequire(import.meta.url);
const createLedgerloftEngine = require(
  path.resolve(dir, "ledgerloft-engine.js"),
);
const engine = await createLedgerloftEngine({
  wasmBinary: readFileSync(path.resolve(dir, "ledgerloft-engine.wasm")),
});
const session = new engine.Session();
const opened = JSON.parse(
  session.openPackage(new Uint8Array(readFileSync(file)), path.basename(file), null),
);
if (opened.ok === false) {
  console.error(`open failed: ${opened.message}`);
  process.exit(1);
}
const target = path.join(path.dirname(file), "saved-" + path.basename(file));
const times = [];
let size = 0;
for (let run = 0; run < runs; ++run) {
  const edit = JSON.parse(
    session.run(JSON.stringify({ op: "setCellFromText", sheet: 0, ref: "B2", text: String(4321 + run) })),
  );
  if (edit.ok === false) {
    console.error(`edit failed: ${edit.message}`);
    process.exit(1);
  }
  const start = process.hrtime.bigint();
  const bytes = session.packageBytes(target);
  times.push(Number(process.hrtime.bigint() - start) / 1e9);
  if (!(bytes instanceof Uint8Array)) {
    console.error(`save failed: ${bytes.message}`);
    process.exit(1);
  }
  size = bytes.length;
  session.markSaved(target);
}
console.log(times.join(" "), size);
session.delete();
