// Prepended to the test suites run in Node: hands them their .wasm bytes.
// Node 20 has a fetch() that cannot read file paths, and this emscripten
// prefers fetch whenever it exists.
if (typeof process === 'object' && typeof require === 'function' && !Module['wasmBinary']) {
  Module['wasmBinary'] = require('fs').readFileSync(__filename.replace(/\.js$/, '.wasm'));
}
