// The real engine module for unit tests in Node: build/wasm must hold it
// (`make wasm`); a test that needs it fails when it is missing.
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { resolve } from 'node:path';
import { Engine } from './loader';
import type { EngineFactory } from './loader';

const moduleDir = resolve(__dirname, '../../../build/wasm');

let pending: Promise<Engine> | null = null;

export function testEngine(): Promise<Engine> {
  if (!pending) {
    const script = resolve(moduleDir, 'ledgerloft-engine.js');
    if (!existsSync(script))
      throw new Error(`${script} is missing: build the engine module first (make wasm)`);
    const factory = createRequire(import.meta.url)(script) as EngineFactory;
    pending = factory({ wasmBinary: readFileSync(resolve(moduleDir, 'ledgerloft-engine.wasm')) }).then(
      (module) => new Engine(module),
    );
  }
  return pending;
}
