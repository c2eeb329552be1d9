// Finding the shared folder of an open workbook.
import { ACTIVITY_FILE, isSharedFolderName, joinPath, lastSegment, parentOf } from './paths';

export const SEARCH_DEPTH = 8;

// The nearest folder above `openPath` (its own folder first, at most eight)
// holding the activity file; without one, the nearest folder named
// "Kivo Apps"; else null. `exists` answers whether a file is there.
export async function findActivityRoot(
  openPath: string,
  exists: (path: string) => Promise<boolean>,
): Promise<string | null> {
  let folder = parentOf(openPath);
  let named: string | null = null;
  for (let i = 0; i < SEARCH_DEPTH && folder !== null; i++) {
    if (await exists(joinPath(folder, ACTIVITY_FILE))) return folder;
    if (named === null && isSharedFolderName(lastSegment(folder))) named = folder;
    folder = parentOf(folder);
  }
  return named;
}
