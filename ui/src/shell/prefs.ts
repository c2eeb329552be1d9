// Stored view preferences: the zoom factor and the window record. Every read
// falls back to "none" on a missing or unreadable value; writes never throw.

export const ZOOM_KEY = 'tallyvane.zoom';
export const WINDOW_KEY = 'tallyvane.window';

export interface WindowRecord {
  width: number;
  height: number;
  x?: number;
  y?: number;
}

function store(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readPref(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writePref(key: string, value: unknown): void {
  try {
    store()?.setItem(key, JSON.stringify(value));
  } catch {
    // A full or unavailable store only loses the preference.
  }
}

export function parseZoom(text: string | null): number | null {
  if (text == null) return null;
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (v && typeof v === 'object' && typeof (v as { zoom?: unknown }).zoom === 'number') {
    v = (v as { zoom: number }).zoom;
  }
  if (typeof v !== 'number' || !Number.isFinite(v) || v === 0) return null;
  return v;
}

export function parseWindowRecord(text: string | null): WindowRecord | null {
  if (text == null) return null;
  try {
    const v = JSON.parse(text) as Record<string, unknown>;
    if (!v || typeof v !== 'object') return null;
    const { width, height, x, y } = v;
    if (typeof width !== 'number' || typeof height !== 'number') return null;
    if (!(width >= 400) || !(height >= 300)) return null;
    const rec: WindowRecord = { width, height };
    if (typeof x === 'number' && typeof y === 'number' && Number.isFinite(x) && Number.isFinite(y)) {
      rec.x = x;
      rec.y = y;
    }
    return rec;
  } catch {
    return null;
  }
}

// The file name of a path: the last segment after "/" or "\".
export function fileNameOf(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] || path;
}

export function windowTitle(name: string | null | undefined): string {
  const n = (name ?? '').trim();
  return `${n || 'Untitled'} - Ledgerloft`;
}

export function proposedSaveName(name: string): string {
  return name.replace(/\.xls$/i, '.xlsx');
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export function saveFilters(name: string): DialogFilter[] {
  const excel = { name: 'Excel', extensions: ['xlsx'] };
  const macro = { name: 'Excel Macro-Enabled', extensions: ['xlsm'] };
  return /\.xlsm$/i.test(name) ? [macro, excel] : [excel, macro];
}

export const OPEN_FILTERS: DialogFilter[] = [{ name: 'Excel', extensions: ['xlsx', 'xlsm', 'xls'] }];

// The sheet a freshly opened workbook shows.
export function initialSheetIndex(names: string[], activeIndex: number): number {
  const jan = names.findIndex((n) => n.toLowerCase() === 'jan');
  if (jan >= 0) return jan;
  const dash = names.findIndex((n) => n.toLowerCase().includes('dashboard'));
  if (dash >= 0) return dash;
  return activeIndex;
}

export function loadStatus(sheets: number, formulas: number, percent: number, links: number): string {
  let s = `${sheets} sheets · ${formulas.toLocaleString('en-US')} formulas · ${formatPercent(percent)}% match cached values`;
  if (links > 0) s += ` · links to ${links} ${links === 1 ? 'file' : 'files'}`;
  return s;
}

export function formatPercent(p: number): string {
  return String(Math.round(p * 10) / 10);
}
