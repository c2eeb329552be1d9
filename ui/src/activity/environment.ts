// What the activity monitor needs from around it, as small interfaces so
// that tests can hand in a fake clock and an in-memory host.

export interface ActivityHost {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

export interface Clock {
  now(): number;
  // Both return a function that cancels the timer.
  every(ms: number, run: () => void): () => void;
  after(ms: number, run: () => void): () => void;
}

export const systemClock: Clock = {
  now: () => Date.now(),
  every: (ms, run) => {
    const id = setInterval(run, ms);
    return () => clearInterval(id);
  },
  after: (ms, run) => {
    const id = setTimeout(run, ms);
    return () => clearTimeout(id);
  },
};

// Raw text preferences (the values are "1", "0" and decimal numbers).
export interface PrefStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
}

export const browserPrefs: PrefStore = {
  get: (key) => {
    try {
      return globalThis.localStorage?.getItem(key) ?? null;
    } catch {
      return null;
    }
  },
  set: (key, value) => {
    try {
      globalThis.localStorage?.setItem(key, value);
    } catch {
      // An unavailable store only forgets the preference.
    }
  },
};

export interface FileStat {
  mtime_ms: number;
  size: number;
}

export function asFileStat(v: unknown): FileStat | null {
  if (typeof v !== 'object' || v === null) return null;
  const { mtime_ms, size } = v as Record<string, unknown>;
  return typeof mtime_ms === 'number' && typeof size === 'number' ? { mtime_ms, size } : null;
}

export function sameStat(a: FileStat, b: FileStat): boolean {
  return a.size === b.size && Math.abs(a.mtime_ms - b.mtime_ms) < 1;
}

export function asBytes(v: unknown): Uint8Array | null {
  if (v instanceof Uint8Array) return v;
  if (Array.isArray(v) && v.every((n) => typeof n === 'number')) return Uint8Array.from(v as number[]);
  return null;
}
