// Test stand-ins for the monitor's surroundings: a clock that moves only when
// told and a host that keeps its files in memory.
import type { ActivityHost, Clock, PrefStore } from './environment';

interface Timer {
  due: number;
  every: number | null;
  run: () => void;
  live: boolean;
}

// Lets every pending promise chain of the in-memory host run to the end.
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
}

// The in-memory host answers within microtasks, so this is enough between
// timers; settle() also waits for real asynchronous work such as digests.
async function flushMicrotasks(): Promise<void> {
  for (let i = 0; i < 100; i++) await Promise.resolve();
}

export class FakeClock implements Clock {
  private time: number;
  private timers: Timer[] = [];

  constructor(start = Date.UTC(2026, 11, 13, 12, 0, 0)) {
    this.time = start;
  }

  now = () => this.time;

  every = (ms: number, run: () => void) => this.add(ms, ms, run);
  after = (ms: number, run: () => void) => this.add(ms, null, run);

  private add(ms: number, every: number | null, run: () => void): () => void {
    const timer: Timer = { due: this.time + ms, every, run, live: true };
    this.timers.push(timer);
    return () => {
      timer.live = false;
    };
  }

  // Moves time forward, running each timer when it falls due and letting the
  // work it starts finish before the next one.
  async advance(ms: number): Promise<void> {
    const end = this.time + ms;
    for (;;) {
      this.timers = this.timers.filter((t) => t.live);
      const next = this.timers.filter((t) => t.due <= end).sort((a, b) => a.due - b.due)[0];
      if (!next) break;
      this.time = next.due;
      if (next.every === null) next.live = false;
      else next.due += next.every;
      next.run();
      await flushMicrotasks();
    }
    this.time = end;
    await settle();
  }

  pendingTimers(): number {
    return this.timers.filter((t) => t.live).length;
  }
}

export interface MemoryFile {
  bytes: Uint8Array;
  mtime: number;
}

// The host's file commands over a map of paths; `calls` records each call.
export class MemoryHost implements ActivityHost {
  files = new Map<string, MemoryFile>();
  defaultRoots: string[] = [];
  calls: { command: string; args?: Record<string, unknown> }[] = [];
  failing = new Set<string>();

  constructor(private clock: { now(): number }) {}

  put(path: string, text: string | Uint8Array): void {
    const bytes = typeof text === 'string' ? new TextEncoder().encode(text) : text;
    this.files.set(path, { bytes, mtime: this.clock.now() + 0.25 });
  }

  text(path: string): string | null {
    const f = this.files.get(path);
    return f ? new TextDecoder().decode(f.bytes) : null;
  }

  json(path: string): unknown {
    const t = this.text(path);
    return t === null ? null : JSON.parse(t);
  }

  async invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    if (this.failing.has(command)) throw `${command} failed`;
    const path = String(args?.path ?? '');
    const file = this.files.get(path);
    switch (command) {
      case 'file_stat':
        return file ? { mtime_ms: file.mtime, size: file.bytes.length } : null;
      case 'read_file_if_exists':
        return file ? Array.from(file.bytes) : null;
      case 'read_file_bytes':
        if (!file) throw `Could not read ${path}: No such file or directory (os error 2)`;
        return Array.from(file.bytes);
      case 'write_file_bytes':
        this.put(path, Uint8Array.from(args?.contents as number[]));
        return null;
      case 'remove_file_quiet':
        this.files.delete(path);
        return null;
      case 'kivo_apps_default_roots':
        return this.defaultRoots;
      default:
        throw `command ${command} not found`;
    }
  }
}

export class MemoryPrefs implements PrefStore {
  values = new Map<string, string>();
  get = (key: string) => this.values.get(key) ?? null;
  set = (key: string, value: string) => void this.values.set(key, value);
}
