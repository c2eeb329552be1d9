// Loads the spreadsheet engine (the WebAssembly module built from engine/)
// and wraps its session. The module's script and .wasm sit next to the page,
// so every URL is resolved against the page's own address: the page works
// from the host's custom-scheme origin as well as from a local server.

// The embind session as the module exposes it: commands and answers are JSON text.
export interface RawSession {
  run(commandJson: string): string;
  undo(): boolean;
  redo(): boolean;
  canUndo(): boolean;
  canRedo(): boolean;
  delete(): void;
}

export interface EngineModule {
  Session: new () => RawSession;
}

export interface ModuleOptions {
  locateFile?: (path: string, prefix: string) => string;
  wasmBinary?: ArrayBuffer | Uint8Array;
}

export type EngineFactory = (options?: ModuleOptions) => Promise<EngineModule>;

export const ENGINE_SCRIPT = 'ledgerloft-engine.js';
const FACTORY_NAME = 'createLedgerloftEngine';

export interface EngineCommand {
  op: string;
  [arg: string]: unknown;
}

// One engine session. `run` sends a command and returns the engine's JSON
// answer; a command the engine refused answers {"ok": false, "message": text}.
export class EngineSession {
  private raw: RawSession | null;

  constructor(raw: RawSession) {
    this.raw = raw;
  }

  run(command: EngineCommand): unknown {
    return JSON.parse(this.live().run(JSON.stringify(command)));
  }

  undo(): boolean {
    return this.live().undo();
  }

  redo(): boolean {
    return this.live().redo();
  }

  canUndo(): boolean {
    return this.live().canUndo();
  }

  canRedo(): boolean {
    return this.live().canRedo();
  }

  // The embind object, for the binding's byte functions (open and save).
  rawSession(): RawSession {
    return this.live();
  }

  // Frees the native session; the object is unusable afterwards.
  dispose(): void {
    this.raw?.delete();
    this.raw = null;
  }

  private live(): RawSession {
    if (!this.raw) throw new Error('The engine session was disposed.');
    return this.raw;
  }
}

export class Engine {
  constructor(private readonly module: EngineModule) {}

  newSession(): EngineSession {
    return new EngineSession(new this.module.Session());
  }
}

// Where a file of the engine module lives, relative to the page.
export function engineFileUrl(name: string, baseUrl: string): string {
  return new URL(name, baseUrl).href;
}

function loadScript(src: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.async = true;
    script.onload = () => resolve();
    script.onerror = () => reject(new Error(`Could not load ${src}`));
    document.head.appendChild(script);
  });
}

async function pageFactory(baseUrl: string): Promise<EngineFactory> {
  const scope = globalThis as unknown as Record<string, EngineFactory | undefined>;
  if (!scope[FACTORY_NAME]) {
    await loadScript(engineFileUrl(ENGINE_SCRIPT, baseUrl));
  }
  const factory = scope[FACTORY_NAME];
  if (typeof factory !== 'function') {
    throw new Error(`${ENGINE_SCRIPT} did not define ${FACTORY_NAME}`);
  }
  return factory;
}

let pending: Promise<Engine> | null = null;

// Loads the engine once per page; later calls share the same module.
export function loadEngine(options: { factory?: EngineFactory; baseUrl?: string } = {}): Promise<Engine> {
  if (options.factory) return instantiate(options.factory, options.baseUrl ?? document.baseURI);
  if (!pending) {
    const baseUrl = options.baseUrl ?? document.baseURI;
    pending = pageFactory(baseUrl).then((factory) => instantiate(factory, baseUrl));
    // A failed load may be retried (for example after the files reappear).
    pending.catch(() => {
      pending = null;
    });
  }
  return pending;
}

async function instantiate(factory: EngineFactory, baseUrl: string): Promise<Engine> {
  const module = await factory({ locateFile: (path) => engineFileUrl(path, baseUrl) });
  return new Engine(module);
}
