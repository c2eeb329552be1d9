// Re-reading the open file in place, for views that notice it changed on disk.
import { type FileHost, readFileBytes } from '../host/bridge';

export const RELOAD_FAILED = 'Could not reload the workbook.';

// Reads `path` and hands the bytes to `load` (which keeps the view). Without
// a path there is nothing to reload. Any failure, a read error or a load
// that returns false, reaches the caller as one message.
export async function reloadFromPath(
  host: FileHost,
  path: string | null,
  load: (bytes: Uint8Array, path: string) => boolean,
): Promise<void> {
  if (!path) return;
  let ok: boolean;
  try {
    ok = load(await readFileBytes(host, path), path);
  } catch {
    ok = false;
  }
  if (!ok) throw new Error(RELOAD_FAILED);
}
