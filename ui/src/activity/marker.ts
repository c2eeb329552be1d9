// The open-file marker: a small JSON file in the shared folder telling bots
// that a workbook is open, whether it has unsaved changes and whether the
// user asks them to hold off. A marker whose `ts` is older than the heartbeat
// was left by a window that is gone.
import { MARKER_FOLDER, joinPath } from './paths';

export const MARKER_HEARTBEAT_MS = 30_000;

export interface MarkerState {
  file: string;
  app: string;
  ts: number;
  dirty: boolean;
  hold: boolean;
}

export function markerText(m: MarkerState): string {
  return JSON.stringify({ v: 1, file: m.file, app: m.app, ts: m.ts, dirty: m.dirty, hold: m.hold });
}

export type Sha1Hex = (text: string) => Promise<string>;

// SHA-1 of the UTF-8 bytes, as 40 lower-case hexadecimal digits.
export const sha1Hex: Sha1Hex = async (text) => {
  const digest = await globalThis.crypto.subtle.digest('SHA-1', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
};

// The marker's file name for a workbook at `relPath` below the shared folder:
// case does not tell two workbooks apart there, so it is hashed lower-cased.
export async function markerName(relPath: string, digest: Sha1Hex = sha1Hex): Promise<string> {
  return (await digest(relPath.toLowerCase())) + '.json';
}

export async function markerPath(root: string, relPath: string, digest: Sha1Hex = sha1Hex): Promise<string> {
  return joinPath(joinPath(root, MARKER_FOLDER), await markerName(relPath, digest));
}
