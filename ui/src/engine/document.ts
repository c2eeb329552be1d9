// The open document as the views use it: the engine session plus the byte
// operations of the binding (open, save, new), and typed answers of the
// view queries.
import type { EngineSession, RawSession } from './loader';

export type JsonValue = number | string | boolean | null | { error: string };

export interface StyleJson {
  fontName: string;
  fontSize: number;
  bold: boolean;
  italic: boolean;
  underline: boolean;
  strike: boolean;
  fontColor: string;
  fill: string | null;
  hAlign: string;
  vAlign: string;
  wrap: boolean;
  textRotation: number;
  border: Record<string, { style: string; color: string }>;
  numFmtId: number;
  numFmt: string;
}

export interface ValidationJson {
  r1: number;
  c1: number;
  r2: number;
  c2: number;
  source: string;
  allowBlank: boolean;
}

export interface SheetLayoutJson {
  workbook: string;
  dirty: boolean;
  sourcePath: string | null;
  activeIndex: number;
  sheets: { name: string; tabColor: string | null }[];
  canUndo: boolean;
  canRedo: boolean;
  match: { total: number; percent: number } | null;
  externalLinks: number;
  theme: { dk1: string; lt1: string };
  sheet: string;
  viewMaxRow: number;
  viewMaxCol: number;
  defaultColWidth: number;
  defaultRowHeight: number;
  cols: [number, number, number, boolean][];
  rows: [number, number, boolean][];
  merges: [number, number, number, number][];
  freezeRow: number;
  freezeCol: number;
  showGridLines: boolean;
  zoom: number;
  validations: ValidationJson[];
}

// What conditional formats draw in a cell besides its style.
export interface CellExtrasJson {
  bar?: { length: number; color: string; gradient: boolean };
  icon?: { set: string; index: number };
  // The rule shows its bar or icon without the value.
  hide?: boolean;
}

export interface WindowCell {
  r: number;
  c: number;
  t: string;
  v: JsonValue;
  s: number;
  f?: boolean;
  x?: CellExtrasJson;
}

export interface CellWindowJson {
  range: string;
  cells: WindowCell[];
  styles: StyleJson[];
  columnStyles: [number, number][];
  rowStyles: [number, number][];
  choices: (string[] | null)[];
}

export interface CellInfoJson {
  ref: string;
  display: string;
  editText: string;
  formatted: string;
  formula: string | null;
  value: JsonValue;
  // Why a formula shows the value its file stored ("not recalculated: …"), or empty.
  note: string;
}

export interface ScannedRef {
  r1: number;
  c1: number;
  r2: number;
  c2: number;
  sheet: string | null;
  external: boolean;
  start: number;
  end: number;
}

export interface OpenResult {
  sheets: number;
  formulas: number;
  percent: number;
  links: number;
}

// Whether two JSON values are equal, member by member.
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const y = b as unknown[];
    if (a.length !== y.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameJson(a[i], y[i])) return false;
    return true;
  }
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  const keys = Object.keys(x);
  if (keys.length !== Object.keys(y).length) return false;
  for (const k of keys) if (!(k in y) || !sameJson(x[k], y[k])) return false;
  return true;
}

const SHARED_LAYOUT_PARTS = ['sheets', 'cols', 'rows', 'merges', 'validations', 'theme', 'match'] as const;

// The new layout with every part equal to the previous one's taken from the
// previous one: a commit that changes only cell contents leaves the column
// and row geometry identical, so the grid keeps what it derived from it.
export function shareLayout(prev: SheetLayoutJson | null, next: SheetLayoutJson): SheetLayoutJson {
  if (!prev) return next;
  const out = { ...next } as Record<string, unknown>;
  const old = prev as unknown as Record<string, unknown>;
  for (const part of SHARED_LAYOUT_PARTS) if (sameJson(old[part], out[part])) out[part] = old[part];
  return out as unknown as SheetLayoutJson;
}

// The message of a refused command, or null for an answer. A refusal is
// {"ok": false, "message": …}; an error *value* ({"error": "#N/A"}) is an
// answer.
export function commandFailure(answer: unknown): string | null {
  if (!answer || typeof answer !== 'object' || Array.isArray(answer)) return null;
  const a = answer as Record<string, unknown>;
  if (a.ok === false) return typeof a.message === 'string' ? a.message : '';
  return null;
}

interface ByteSession extends RawSession {
  openPackage(bytes: Uint8Array, name: string, path: string | null): string;
  newBlank(): void;
  prepareEdits?(): boolean;
  packageBytes(path: string): Uint8Array | { ok: false; message: string };
  markSaved(path: string): boolean;
}

export class DocumentClient {
  private lastLayout: SheetLayoutJson | null = null;
  private lastScan: { text: string; refs: ScannedRef[] } | null = null;

  constructor(private readonly session: EngineSession) {}

  private raw(): ByteSession {
    return this.session.rawSession() as ByteSession;
  }

  // Throws Error(message) when the engine refuses the command.
  run<T = unknown>(command: { op: string; [k: string]: unknown }): T {
    const answer = this.session.run(command);
    const failure = commandFailure(answer);
    if (failure !== null) throw new Error(failure);
    return answer as T;
  }

  // Throws Error with the reader's message (possibly empty).
  open(bytes: Uint8Array, name: string, path: string | null): OpenResult {
    const answer = JSON.parse(this.raw().openPackage(bytes, name, path)) as OpenResult;
    const failure = commandFailure(answer);
    if (failure !== null) throw new Error(failure);
    return answer;
  }

  newBlank(): void {
    this.raw().newBlank();
  }

  // Readies the opened document for its first edit (what that edit would
  // otherwise build first); false when there was nothing to do.
  prepareEdits(): boolean {
    const raw = this.raw();
    return typeof raw.prepareEdits === 'function' ? raw.prepareEdits() : false;
  }

  packageBytes(path: string): Uint8Array {
    const out = this.raw().packageBytes(path);
    if (!(out instanceof Uint8Array)) throw new Error(commandFailure(out) || 'Could not write the workbook.');
    return out;
  }

  markSaved(path: string): boolean {
    return this.raw().markSaved(path);
  }

  undo(): boolean {
    return this.session.undo();
  }

  redo(): boolean {
    return this.session.redo();
  }

  layout(sheet: number): SheetLayoutJson {
    const next = shareLayout(this.lastLayout, this.run<SheetLayoutJson>({ op: 'viewLayout', sheet }));
    this.lastLayout = next;
    return next;
  }

  cells(sheet: number, range: string): CellWindowJson {
    return this.run<CellWindowJson>({ op: 'viewCells', sheet, range });
  }

  cellInfo(sheet: number, ref: string): CellInfoJson {
    return this.run<CellInfoJson>({ op: 'cellInfo', sheet, ref });
  }

  hints(prefix: string): { name: string; hint: string }[] {
    return this.run({ op: 'functionHints', prefix });
  }

  // The grid's outlines, the formula bar and the cell editor all scan the
  // same text; the scan depends on nothing else, so the last answer serves.
  scan(text: string): ScannedRef[] {
    if (this.lastScan?.text === text) return this.lastScan.refs;
    let refs: ScannedRef[];
    try {
      refs = this.run<ScannedRef[]>({ op: 'scanReferences', text });
    } catch {
      refs = [];
    }
    this.lastScan = { text, refs };
    return refs;
  }
}
