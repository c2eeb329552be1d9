// Path rules for the shared folder. Paths come from the host as the user
// chose them and may use "\" or "/", so every rule accepts both.

export const ACTIVITY_FILE = '.kivo-apps-activity.json';
export const MARKER_FOLDER = '.kivo-apps-open';
export const SHARED_FOLDER_NAME = 'Kivo Apps';

const slashed = (path: string) => path.replace(/\\/g, '/');
const withoutTrailing = (path: string) => path.replace(/\/+$/, '');

// "\" for a path written only with backslashes, else "/".
export function separatorOf(path: string): '\\' | '/' {
  return path.includes('\\') && !path.includes('/') ? '\\' : '/';
}

// The containing folder, always with "/" separators; null at the top.
export function parentOf(path: string): string | null {
  const p = withoutTrailing(slashed(path));
  const cut = p.lastIndexOf('/');
  if (cut < 0) return null;
  if (cut === 0) return '/';
  const parent = p.slice(0, cut);
  return /^[A-Za-z]:$/.test(parent) ? parent + '/' : parent;
}

export function joinPath(folder: string, name: string): string {
  const sep = separatorOf(folder);
  return folder.replace(/[\\/]+$/, '') + sep + name;
}

// The last name of a path ("book.xlsx", "Kivo Apps"), "" for a bare root.
export function lastSegment(path: string): string {
  const p = withoutTrailing(slashed(path));
  return p.slice(p.lastIndexOf('/') + 1);
}

// `file` relative to `root` with "/" separators, in the file's own case; null
// unless the file lies below the root (compared without regard to case).
export function relativeTo(root: string, file: string): string | null {
  const r = withoutTrailing(slashed(root)) + '/';
  const f = slashed(file);
  if (f.length <= r.length || f.slice(0, r.length).toLowerCase() !== r.toLowerCase()) return null;
  return f.slice(r.length);
}

export function isSharedFolderName(name: string): boolean {
  return name.toLowerCase() === SHARED_FOLDER_NAME.toLowerCase();
}
