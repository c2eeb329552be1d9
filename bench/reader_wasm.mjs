// Opens a package with the engine built to WebAssembly, in Node, the way the
// user interface does (Session.openPackage). Prints the seconds the open took
// and by how many bytes the module's memory grew; the C++ reader benchmark
// runs it beside the native read.
//   node bench/reader_wasm.mjs <dir with ledgerloft-engine.{js,wasm}> <file.xlsx>
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

const [dir, file] = process.argv.slice(2);
const require = createRequire(import.meta.url);
const createLedgerloftEngine = require(
  path.resolve(dir, "ledgerloft-engine.js"),
);
// Node's fetch cannot read file paths: hand the module its bytes.
const engine = await createLedgerloftEngine({
  wasmBinary: readFileSync(path.resolve(dir, "ledgerloft-engine.wasm")),
});
const bytes = new Uint8Array(readFileSync(file));
const session = new engine.Session();
const heapBefore = engine.HEAPU8.length;
const start = process.hrtime.bigint();
const answer = JSON.parse(
  session.openPackage(bytes, path.basename(file), null),
);
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
if (answer.error) {
  console.error(`open failed: ${answer.error}`);
  process.exit(1);
}
// The module's memory only grows, so its size now covers the peak of the open.
console.log(seconds, engine.HEAPU8.length - heapBefore);
session.delete();
