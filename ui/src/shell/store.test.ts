// @vitest-environment node
// The store's actions over the real engine; the host is a recorder that
// answers its dialogs with prepared paths.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { DocumentClient } from '../engine/document';
import { testEngine } from '../engine/testEngine';
import { selectCell } from '../grid/selection';
import type { Host } from '../host/bridge';
import { runCommand } from '../commands/table';
import { DocumentStore } from './store';
import type { SystemClipboard } from './store';
import { summaryText } from './summary';

interface Recorder {
  host: Host;
  calls: { command: string; args?: Record<string, unknown> }[];
  files: Map<string, number[]>;
  savePath: string | null;
}

function recordingHost(): Recorder {
  const rec: Recorder = { host: null as unknown as Host, calls: [], files: new Map(), savePath: null };
  rec.host = {
    invoke: async <T>(command: string, args?: Record<string, unknown>) => {
      rec.calls.push({ command, args });
      if (command === 'write_file_bytes') rec.files.set(String(args!.path), args!.contents as number[]);
      if (command === 'read_file_bytes') return rec.files.get(String(args!.path)) as T;
      return null as T;
    },
    listen: () => () => {},
    window: {} as Host['window'],
    createWindow: async () => null,
    dialog: { open: async () => null, save: async () => rec.savePath },
  };
  return rec;
}

function dirtyReports(rec: Recorder): boolean[] {
  return rec.calls.filter((c) => c.command === 'set_document_dirty').map((c) => c.args!.dirty as boolean);
}

async function newStore(clipboard: SystemClipboard | null = null) {
  const engine = await testEngine();
  const rec = recordingHost();
  const store = new DocumentStore(rec.host, clipboard);
  store.attach(new DocumentClient(engine.newSession()));
  await store.newWorkbook();
  const ctx = { store, openNewWindow: () => {} };
  const type = (ref: [number, number], text: string) => {
    store.select(selectCell(...ref));
    store.startEdit(ref[0], ref[1], text);
    store.commitEdit();
  };
  const shown = (row: number, col: number) =>
    store.client!.cellInfo(store.current.sheetIndex, `${String.fromCharCode(64 + col)}${row}`).display;
  return { store, rec, ctx, type, shown };
}

describe('document store', () => {
  beforeEach(() => {
    globalThis.localStorage?.clear();
  });

  it('starts a new workbook, unsaved, after reporting the empty window clean', async () => {
    const { store, rec } = await newStore();
    expect(store.current.hasBook).toBe(true);
    expect(store.current.status).toBe('New workbook.');
    expect(store.current.layout?.sheet).toBe('Sheet1');
    expect(dirtyReports(rec)).toEqual([false, true]);
  });

  it('reports dirty after an edit and clean again after undoing it', async () => {
    const { store, rec, type, shown } = await newStore();
    rec.savePath = '/tmp/clean.xlsx';
    await store.save();
    // Nothing to undo in a document just saved.
    const version = store.current.version;
    store.undo();
    expect(store.current.version).toBe(version);
    type([1, 1], 'hello');
    expect(shown(1, 1)).toBe('hello');
    expect(store.current.layout?.dirty).toBe(true);
    store.undo();
    expect(shown(1, 1)).toBe('');
    expect(store.current.status).toBe('Undo');
    expect(store.current.layout?.dirty).toBe(false);
    expect(dirtyReports(rec)).toEqual([false, true, false, true, false]);
    store.redo();
    expect(shown(1, 1)).toBe('hello');
    expect(store.current.status).toBe('Redo');
  });

  it('keeps 80 undo steps of 85 edits', async () => {
    const { store, type, shown } = await newStore();
    for (let i = 1; i <= 85; i++) type([1, 1], String(i));
    for (let i = 0; i < 80; i++) store.undo();
    expect(shown(1, 1)).toBe('5');
    const version = store.current.version;
    store.undo();
    expect(store.current.version).toBe(version);
    expect(shown(1, 1)).toBe('5');
    expect(store.current.status).toBe('Undo');
  });

  it('writes an open edit before saving: the saved file holds the typed text', async () => {
    const { store, rec, shown } = await newStore();
    rec.savePath = '/tmp/typed.xlsx';
    store.startEdit(2, 2, 'typed');
    store.changeEdit('typed text', 10);
    expect(await store.save()).toBe(true);
    expect(store.current.edit.editing).toBe(false);
    expect(shown(2, 2)).toBe('typed text');
    expect(store.current.layout?.dirty).toBe(false);
    expect(store.current.status).toBe('Saved typed.xlsx');
    const saved = rec.files.get('/tmp/typed.xlsx');
    expect(saved && saved.length).toBeGreaterThan(100);
    // Opening the saved bytes again shows the text.
    const again = await newStore();
    expect(again.store.openBytes(Uint8Array.from(saved!), 'typed.xlsx', '/tmp/typed.xlsx')).toBe(true);
    expect(again.shown(2, 2)).toBe('typed text');
  });

  it('opens in steps: "Opening…" and progress first, every cell and formula after, a later open wins', async () => {
    const { store, rec, type } = await newStore();
    rec.savePath = '/tmp/steps.xlsx';
    type([1, 1], '4');
    type([2, 1], '6');
    type([3, 1], '=SUM(A1:A2)*2');
    expect(await store.save()).toBe(true);
    const bytes = Uint8Array.from(rec.files.get('/tmp/steps.xlsx')!);

    const next = await newStore();
    const seen: { status: string; progress: number | null; hasBook: boolean }[] = [];
    next.store.subscribe(() => {
      const st = next.store.current;
      seen.push({ status: st.status, progress: st.openProgress?.fraction ?? null, hasBook: st.hasBook });
    });
    let release!: (b: Uint8Array) => void;
    const pending = next.store.openInSteps(
      new Promise<Uint8Array>((r) => (release = r)),
      'steps.xlsx',
      '/tmp/steps.xlsx',
    );
    // Before the bytes arrive the window already says what it is doing.
    await new Promise((r) => setTimeout(r, 20));
    expect(next.store.current.status).toBe('Opening…');
    expect(next.store.current.busy).toBe(true);
    expect(next.store.current.openProgress?.label).toBe('Reading the file');
    release(bytes);
    expect(await pending).toBe(true);
    const during = seen.filter((x) => x.status === 'Opening…').map((x) => x.progress);
    expect(during.length).toBeGreaterThanOrEqual(3);
    expect([...during].sort((a, b) => a! - b!)).toEqual(during);
    expect(next.store.current.openProgress).toBeNull();
    expect(next.store.current.busy).toBe(false);
    expect(next.store.current.status).toBe('1 sheets · 1 formulas · 100% match cached values');
    expect([next.shown(1, 1), next.shown(2, 1), next.store.client!.cellInfo(0, 'A3').value]).toEqual([
      '4',
      '6',
      20,
    ]);

    // Two opens: the one started last is the one on show.
    const slow = next.store.openInSteps(
      new Promise<Uint8Array>((r) => setTimeout(() => r(bytes), 50)),
      'first.xlsx',
      '/tmp/first.xlsx',
    );
    const fast = next.store.openInSteps(bytes, 'second.xlsx', '/tmp/second.xlsx');
    expect(await fast).toBe(true);
    expect(await slow).toBe(false);
    expect(next.store.current.layout?.workbook).toBe('second.xlsx');
    expect(next.store.current.sourcePath).toBe('/tmp/second.xlsx');

    // A read that fails keeps the document and says why.
    const failed = await next.store.openInSteps(
      Promise.reject(new Error('Could not read /tmp/gone.xlsx')),
      'gone.xlsx',
      '/tmp/gone.xlsx',
    );
    expect(failed).toBe(false);
    expect(next.store.current.status).toBe('Could not read /tmp/gone.xlsx');
    expect(next.store.current.busy).toBe(false);
    expect(next.store.current.openProgress).toBeNull();
    expect(next.store.current.layout?.workbook).toBe('second.xlsx');
  });

  it('reloads an outside change only while nothing is unsaved, and reports each load and save', async () => {
    const { store, rec, type, shown } = await newStore();
    const synced: (string | null)[] = [];
    store.onSynced = (path) => synced.push(path);
    const path = '/tmp/shared.xlsx';
    rec.savePath = path;
    type([1, 1], 'first');
    expect(await store.save()).toBe(true);
    const first = rec.files.get(path)!;
    type([1, 1], 'second');
    expect(await store.save()).toBe(true);
    const second = rec.files.get(path)!;
    expect(synced).toEqual([path, path]);

    rec.files.set(path, first);
    await store.reload({ onlyIfClean: true });
    expect(shown(1, 1)).toBe('first');
    expect(synced).toEqual([path, path, path]);

    type([2, 2], 'mine');
    rec.files.set(path, second);
    await expect(store.reload({ onlyIfClean: true })).rejects.toThrow();
    expect([shown(1, 1), shown(2, 2)]).toEqual(['first', 'mine']);
    expect(synced).toHaveLength(3);

    await store.reload({ onlyIfClean: false });
    expect([shown(1, 1), shown(2, 2)]).toEqual(['second', '']);
    expect(store.hasUnsavedWork()).toBe(false);
    store.startEdit(3, 3, 'half-typed');
    expect(store.hasUnsavedWork()).toBe(true);
    await expect(store.reload({ onlyIfClean: true })).rejects.toThrow();
    expect(store.current.edit).toMatchObject({ editing: true, text: 'half-typed' });

    store.cancelEdit();
    await store.newWorkbook();
    expect(synced.at(-1)).toBeNull();
  });

  it('asks before replacing a changed document and goes on only when allowed', async () => {
    const { store, type, shown } = await newStore();
    type([1, 1], 'keep me');
    const cancelled = store.newWorkbook();
    const [question] = store.dialogs.getSnapshot();
    expect(question.request).toMatchObject({
      kind: 'ask',
      message: 'Do you want to save changes to Untitled.xlsx?',
    });
    question.answer('cancel');
    await cancelled;
    expect(shown(1, 1)).toBe('keep me');
    const replaced = store.newWorkbook();
    store.dialogs.getSnapshot()[0].answer('dont-save');
    await replaced;
    expect(shown(1, 1)).toBe('');
    expect(store.current.status).toBe('New workbook.');
  });

  it('asks before saving over a file another program changed, and overwrites only when told', async () => {
    const { store, rec, type } = await newStore();
    // The host's disk: a file's size and time, refused writes as the host
    // answers them.
    const disk = new Map<string, { mtime_ms: number; size: number }>();
    let clock = 1_700_000_000_000.25;
    const invoke = rec.host.invoke;
    rec.host.invoke = async <T>(command: string, args?: Record<string, unknown>) => {
      const path = String(args?.path);
      if (command === 'file_stat') return (disk.get(path) ?? null) as T;
      if (command === 'write_file_bytes') {
        const since = args?.unchangedSince as { mtime_ms: number; size: number } | undefined;
        const now = disk.get(path);
        if (since && now && (now.size !== since.size || now.mtime_ms !== since.mtime_ms)) {
          rec.calls.push({ command, args });
          return { changed: now } as T;
        }
        disk.set(path, { mtime_ms: (clock += 1000), size: (args!.contents as number[]).length });
      }
      return invoke<T>(command, args);
    };
    rec.savePath = '/w/book.xlsx';
    type([1, 1], 'mine');
    expect(await store.save()).toBe(true);
    const first = rec.files.get('/w/book.xlsx');

    // Saving again over an unchanged file goes straight through.
    type([1, 1], 'mine, again');
    const afterFirst = disk.get('/w/book.xlsx');
    expect(await store.save()).toBe(true);
    const checked = rec.calls.filter((c) => c.command === 'write_file_bytes').at(-1);
    expect(checked?.args?.unchangedSince).toEqual(afterFirst);
    expect(store.dialogs.getSnapshot()).toHaveLength(0);
    const second = rec.files.get('/w/book.xlsx');
    expect(second).not.toEqual(first);

    // Another program rewrites it.
    disk.set('/w/book.xlsx', { mtime_ms: (clock += 5000), size: 99 });
    type([1, 1], 'mine, third');
    const cancelled = store.save();
    await vi.waitFor(() => expect(store.dialogs.getSnapshot()).toHaveLength(1));
    const [question] = store.dialogs.getSnapshot();
    expect(question.request).toMatchObject({
      kind: 'ask',
      testId: 'changed-on-disk',
      message:
        'book.xlsx has been changed by another program since you opened it. Overwrite it with your version?',
      buttons: [
        { id: 'overwrite', label: 'Overwrite' },
        { id: 'cancel', label: 'Cancel', primary: true },
      ],
    });
    question.answer('cancel');
    expect(await cancelled).toBe(false);
    expect(rec.files.get('/w/book.xlsx')).toEqual(second);
    expect(store.current.status).toBe('Not saved: book.xlsx was changed by another program.');
    expect(store.hasUnsavedWork()).toBe(true);

    const overwritten = store.save();
    await vi.waitFor(() => expect(store.dialogs.getSnapshot()).toHaveLength(1));
    store.dialogs.getSnapshot()[0].answer('overwrite');
    expect(await overwritten).toBe(true);
    expect(rec.files.get('/w/book.xlsx')).not.toEqual(second);
    expect(store.current.status).toBe('Saved book.xlsx');
    expect(store.hasUnsavedWork()).toBe(false);
    // The overwriting write was made without the check.
    const writes = rec.calls.filter((c) => c.command === 'write_file_bytes');
    expect(writes.at(-1)?.args?.unchangedSince).toBeUndefined();
  });

  it('cuts A1:B2 and pastes it at D5 and again at F1', async () => {
    const { store, ctx, type, shown } = await newStore();
    type([1, 1], '1');
    type([1, 2], '2');
    type([2, 1], '3');
    type([2, 2], 'four');
    store.select({
      ranges: [{ r1: 1, c1: 1, r2: 2, c2: 2 }],
      anchor: { row: 1, col: 1 },
      active: { row: 1, col: 1 },
    });
    expect(runCommand(ctx, 'cut')).toBe(true);
    expect(store.current.status).toBe('Cut');
    expect([shown(1, 1), shown(2, 2)]).toEqual(['', '']);
    store.select(selectCell(5, 4));
    await store.paste();
    expect(store.current.status).toBe('Pasted');
    expect([shown(5, 4), shown(5, 5), shown(6, 4), shown(6, 5)]).toEqual(['1', '2', '3', 'four']);
    store.select(selectCell(1, 6));
    await store.paste();
    expect([shown(1, 6), shown(2, 7)]).toEqual(['1', 'four']);
  });

  it('puts tab-separated text and an HTML table on the system clipboard, and pastes a table from elsewhere', async () => {
    let written: { text: string; html: string } | null = null;
    let offered: { html?: string; text?: string } | null = null;
    const clipboard: SystemClipboard = {
      write: (text, html) => {
        written = { text, html };
      },
      read: async () => offered ?? (written ? { text: written.text } : null),
    };
    const { store, ctx, type, shown } = await newStore(clipboard);
    type([1, 1], 'a');
    type([1, 2], '2');
    store.select({
      ranges: [{ r1: 1, c1: 1, r2: 1, c2: 2 }],
      anchor: { row: 1, col: 1 },
      active: { row: 1, col: 1 },
    });
    runCommand(ctx, 'copy');
    expect(written).toEqual({ text: 'a\t2', html: '<table><tr><td>a</td><td>2</td></tr></table>' });
    // Another program's table replaces what was copied here.
    offered = {
      html: '<table><tr><td>x</td><td>&lt;y&gt;</td></tr><tr><td>3</td><td>4</td></tr></table>',
      text: 'x\ty',
    };
    store.select(selectCell(3, 1));
    await store.paste();
    expect([shown(3, 1), shown(3, 2), shown(4, 1), shown(4, 2)]).toEqual(['x', '<y>', '3', '4']);
    // Plain text when there is no table.
    offered = { text: '7\t8\n9\t10' };
    store.select(selectCell(6, 1));
    await store.paste();
    expect([shown(6, 1), shown(7, 2)]).toEqual(['7', '10']);
  });

  it('formats the selection from the ribbon commands as one undo step each', async () => {
    const { store, ctx, type } = await newStore();
    type([1, 1], '0.5');
    type([2, 1], '2');
    store.select({
      ranges: [{ r1: 1, c1: 1, r2: 2, c2: 1 }],
      anchor: { row: 1, col: 1 },
      active: { row: 1, col: 1 },
    });
    const style = (ref: string) =>
      store.query<{ numFmt: string; fill: string | null }>({ op: 'displayedStyle', cell: ref })!;
    runCommand(ctx, 'num-fmt', { fmt: '0.0%', fmtId: 164 });
    runCommand(ctx, 'fill-color', '#FFEB9C');
    expect(style('A2')).toMatchObject({ numFmt: '0.0%', fill: '#FFEB9C' });
    expect(store.client!.cellInfo(0, 'A1').formatted).toBe('50.0%');
    store.undo();
    expect(style('A2').fill).toBeNull();
    expect(style('A2').numFmt).toBe('0.0%');
    runCommand(ctx, 'function', 'AVERAGE');
    expect(store.current.edit).toMatchObject({ editing: true, text: '=AVERAGE(' });
  });

  it('paints the remembered style on each clicked cell until the painter is off', async () => {
    const { store, ctx, type } = await newStore();
    type([1, 1], 'source');
    store.select(selectCell(1, 1));
    runCommand(ctx, 'bold');
    runCommand(ctx, 'painter');
    expect(store.current.painter?.bold).toBe(true);
    const bold = (ref: string) => store.query<{ bold: boolean }>({ op: 'displayedStyle', cell: ref })!.bold;
    expect(store.paintCell(3, 2)).toBe(true);
    expect(store.paintCell(4, 2)).toBe(true);
    expect([bold('B3'), bold('B4')]).toEqual([true, true]);
    store.undo();
    expect([bold('B3'), bold('B4')]).toEqual([true, false]);
    runCommand(ctx, 'painter');
    expect(store.paintCell(5, 2)).toBe(false);
    expect(bold('B5')).toBe(false);
  });

  it('sums the selected cells', async () => {
    const { store, type } = await newStore();
    type([1, 1], '1');
    type([2, 1], 'x');
    type([3, 1], '2');
    store.select({
      ranges: [{ r1: 1, c1: 1, r2: 3, c2: 1 }],
      anchor: { row: 1, col: 1 },
      active: { row: 1, col: 1 },
    });
    expect(summaryText(store.current.summary)).toBe('Sum 3  Average 1.50  Count 3');
  });

  it('freezes at the active cell, toggles it off, freezes the first row or column, and flips gridlines', async () => {
    const { store, ctx } = await newStore();
    const view = () => {
      const lay = store.current.layout!;
      return [lay.freezeRow, lay.freezeCol, lay.showGridLines];
    };
    store.select(selectCell(3, 2));
    runCommand(ctx, 'freeze');
    expect(view()).toEqual([2, 1, true]);
    runCommand(ctx, 'freeze');
    expect(view()).toEqual([0, 0, true]);
    runCommand(ctx, 'freeze-row');
    expect(view()).toEqual([1, 0, true]);
    runCommand(ctx, 'freeze-col');
    expect(view()).toEqual([0, 1, true]);
    runCommand(ctx, 'unfreeze');
    expect(view()).toEqual([0, 0, true]);
    runCommand(ctx, 'gridlines');
    expect(view()).toEqual([0, 0, false]);
    store.undo();
    expect(view()).toEqual([0, 0, true]);
  });

  it('finds the end of the content for Ctrl+End and the data edges for Ctrl+Arrow', async () => {
    const { store, type } = await newStore();
    for (const col of [1, 2, 3, 6]) type([1, col], 'v');
    type([4, 2], 'w');
    expect(store.contentEnd({ row: 1, col: 1 })).toEqual({ row: 4, col: 6 });
    const filled = store.lineContent({ row: 1, col: 1 }, true);
    expect([1, 2, 3, 4, 5, 6].map((c) => filled(1, c))).toEqual([true, true, true, false, false, true]);
  });

  it('renames, colours, inserts and deletes sheets through their prompts', async () => {
    const { store, ctx } = await newStore();
    runCommand(ctx, 'sheet-rename', 0);
    const [prompt] = store.dialogs.getSnapshot();
    expect(prompt.request).toMatchObject({
      kind: 'prompt',
      title: 'Rename Sheet',
      label: 'Name',
      value: 'Sheet1',
    });
    prompt.answer('Costs');
    await Promise.resolve();
    expect(store.current.layout?.sheets.map((s) => s.name)).toEqual(['Costs']);
    runCommand(ctx, 'sheet-insert', 0);
    expect(store.current.layout?.sheets.length).toBe(2);
    expect(store.current.sheetIndex).toBe(1);
    // Another sheet's name in other letters changes nothing.
    const version = store.current.version;
    runCommand(ctx, 'sheet-rename', 1);
    store.dialogs.getSnapshot()[0].answer('COSTS');
    await Promise.resolve();
    expect(store.current.layout?.sheets.map((s) => s.name)).toEqual(['Costs', 'Sheet2']);
    expect(store.current.version).toBe(version);
    runCommand(ctx, 'sheet-color', 1);
    const [color] = store.dialogs.getSnapshot();
    expect(color.request).toMatchObject({ title: 'Tab Color', label: 'Color (hex)', value: '#d9822b' });
    color.answer('#336699');
    await Promise.resolve();
    expect(store.current.layout?.sheets[1].tabColor?.toUpperCase()).toBe('#336699');
    runCommand(ctx, 'sheet-delete', 1);
    expect(store.current.layout?.sheets.map((s) => s.name)).toEqual(['Costs']);
    // The last sheet cannot go.
    expect(runCommand(ctx, 'sheet-delete', 0)).toBe(false);
  });

  it('hides columns for a width of 0 from the ribbon prompt but not from the context menu', async () => {
    const { store, ctx } = await newStore();
    store.select(selectCell(1, 2));
    const version = store.current.version;
    runCommand(ctx, 'context-col-width');
    store.dialogs.getSnapshot()[0].answer('0');
    await new Promise((r) => setTimeout(r, 0));
    expect(store.current.version).toBe(version);
    runCommand(ctx, 'col-width');
    const [prompt] = store.dialogs.getSnapshot();
    expect(prompt.request).toMatchObject({ label: 'Column width (characters)' });
    prompt.answer('0');
    await new Promise((r) => setTimeout(r, 0));
    expect(store.current.layout?.cols.some(([min, max, , hidden]) => hidden && min <= 2 && max >= 2)).toBe(
      true,
    );
  });
});
