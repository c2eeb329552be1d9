// Re-reading the open file in place, for views that notice it changed on disk.
import { toByteArray } from '../host/bridge';

export const RELOAD_FAILED = 'Could not reload the workbook.';

// Reads `path` and hands the bytes to `load` (which keeps the view). Without
// a path there is nothing to reload. Any failure, a read error or a load
// that returns false, reaches the caller as one message.
export async function reloadFromPath(
  host: { invoke(command: string, args?: Record<string, unknown>): Promise<unknown> },
  path: string | null,
  load: (bytes: Uint8Array, path: string) => boolean,
): Promise<void> {
  if (!path) return;
  let ok: boolean;
  try {
    ok = load(toByteArray(await host.invoke('read_file_bytes', { path })), path);
  } catch {
    ok = false;
  }
  if (!ok) throw new Error(RELOAD_FAILED);
}
