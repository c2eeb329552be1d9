// The host as the page sees it: window.__TALLYVANE__ injected by the desktop
// host. In a plain browser (development, tests without a stand-in) a
// fallback answers the harmless commands and refuses file access.

export interface DialogOptions {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: { name: string; extensions: string[] }[];
}

export interface CloseEvent {
  preventDefault(): void;
}

export interface HostWindow {
  label: string;
  setTitle(title: string): Promise<unknown>;
  setSize(width: number, height: number): Promise<unknown>;
  setPosition(x: number, y: number): Promise<unknown>;
  scaleFactor(): Promise<number>;
  innerSize(): Promise<{ width: number; height: number }>;
  outerPosition(): Promise<{ x: number; y: number }>;
  onMoved(cb: (p: unknown) => void): () => void;
  onResized(cb: (p: unknown) => void): () => void;
  onCloseRequested(cb: (e: CloseEvent) => void | Promise<void>): () => void;
  destroy(): Promise<unknown>;
  // Prints the page through the system print dialog on the given paper;
  // absent outside the desktop host.
  print?(options: { size: string; orientation: string }): Promise<unknown>;
}

export interface Host {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  window: HostWindow;
  createWindow(label: string, options: Record<string, unknown>): Promise<unknown>;
  dialog: {
    open(options: DialogOptions): Promise<string | string[] | null>;
    save(options: DialogOptions): Promise<string | null>;
  };
  // File contents as raw bytes; absent where the host has no such transfer
  // (the commands read_file_bytes and write_file_bytes then carry them).
  files?: {
    read(path: string): Promise<ArrayBuffer>;
    // With `unchangedSince`, nothing is written when the file there no
    // longer has that size and time; the answer then names its present state.
    write(path: string, bytes: Uint8Array, unchangedSince?: FileState | null): Promise<WriteAnswer>;
  };
  // Process control; absent outside the desktop host.
  process?: {
    // Ends the application with the restart code and starts it again.
    restart(): Promise<unknown>;
  };
}

const unavailable = 'the host bridge is not available';

function fallbackHost(): Host {
  const quiet = new Set(['set_document_dirty', 'permit_exit', 'allow_app_exit', 'add_recent_file']);
  return {
    invoke: <T>(command: string) =>
      quiet.has(command)
        ? Promise.resolve(null as T)
        : command === 'get_recent_files'
          ? Promise.resolve([] as T)
          : Promise.reject(unavailable),
    listen: () => () => {},
    window: {
      label: 'main',
      setTitle: async (title: string) => {
        document.title = title;
      },
      setSize: () => Promise.reject(unavailable),
      setPosition: () => Promise.reject(unavailable),
      scaleFactor: async () => 1,
      innerSize: async () => ({ width: window.innerWidth, height: window.innerHeight }),
      outerPosition: async () => ({ x: 0, y: 0 }),
      onMoved: () => () => {},
      onResized: () => () => {},
      onCloseRequested: () => () => {},
      destroy: async () => window.close(),
    },
    createWindow: () => Promise.reject(unavailable),
    dialog: {
      open: () => Promise.reject(unavailable),
      save: () => Promise.reject(unavailable),
    },
  };
}

export function getHost(): Host {
  const injected = (globalThis as unknown as { __TALLYVANE__?: Host }).__TALLYVANE__;
  return injected ?? fallbackHost();
}

// Bytes travel as JSON arrays of integers 0..255.
export function toByteArray(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (Array.isArray(value)) return Uint8Array.from(value as number[]);
  throw new Error('The host answered with something that is not file contents.');
}

// What reading and writing files needs of a host.
export interface FileHost {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  files?: Host['files'];
}

// A file's contents: raw bytes where the host can send them so, else through
// the bridge command.
export async function readFileBytes(host: FileHost, path: string): Promise<Uint8Array> {
  if (host.files) return new Uint8Array(await host.files.read(path));
  return toByteArray(await host.invoke('read_file_bytes', { path }));
}

// A file's size and modification time, as the host reports them.
export interface FileState {
  size: number;
  mtime_ms: number;
}

// What a write answers: null, or (with `unchangedSince`) the present state of
// a file another program changed, which was then left as it was.
export type WriteAnswer = { changed?: FileState } | null;

// Replaces a file's contents (the host writes a new file and renames it over
// the old one), unless `unchangedSince` is given and the file no longer has
// that size and time.
export async function writeFileBytes(
  host: FileHost,
  path: string,
  bytes: Uint8Array,
  unchangedSince?: FileState | null,
): Promise<WriteAnswer> {
  if (host.files) return (await host.files.write(path, bytes, unchangedSince)) ?? null;
  const args: Record<string, unknown> = { path, contents: Array.from(bytes) };
  if (unchangedSince) args.unchangedSince = unchangedSince;
  const answer = await host.invoke('write_file_bytes', args);
  return answer && typeof answer === 'object' ? (answer as WriteAnswer) : null;
}

export function errorText(e: unknown, fallback: string): string {
  if (typeof e === 'string' && e) return e;
  if (e instanceof Error && e.message) return e.message;
  return fallback;
}
