import { describe, expect, it } from 'vitest';
import { DocumentClient, commandFailure, sameJson, shareLayout } from './document';
import type { SheetLayoutJson } from './document';
import { EngineSession } from './loader';
import { sheetLayout } from './testLayout';
import type { RawSession } from './loader';

describe('sameJson', () => {
  it.each([
    ['equal numbers', 1, 1, true],
    ['different numbers', 1, 2, false],
    ['null and an object', null, {}, false],
    ['an array and an object with its indices', [1], { 0: 1 }, false],
    ['equal nested arrays', [[1, 2, 3, false]], [[1, 2, 3, false]], true],
    ['arrays of different length', [1, 2], [1, 2, 3], false],
    ['a changed member deep inside', [{ a: [1, { b: 'x' }] }], [{ a: [1, { b: 'y' }] }], false],
    ['the same members in another order', { a: 1, b: 2 }, { b: 2, a: 1 }, true],
    ['a missing member', { a: 1, b: undefined }, { a: 1, c: undefined }, false],
    ['a member more', { a: 1 }, { a: 1, b: 2 }, false],
  ])('%s', (_what, a, b, expected) => {
    expect(sameJson(a, b)).toBe(expected);
    expect(sameJson(b, a)).toBe(expected);
  });
});

function layout(over: Partial<SheetLayoutJson> = {}): SheetLayoutJson {
  return sheetLayout({
    viewMaxRow: 20,
    viewMaxCol: 10,
    cols: [[2, 3, 20, false]],
    rows: [[4, 30, false]],
    merges: [[1, 1, 2, 2]],
    ...over,
  });
}

describe('shareLayout', () => {
  it('keeps the parts a content edit leaves alone and takes the new flags', () => {
    const prev = layout();
    const next = shareLayout(prev, layout({ dirty: true, canUndo: true }));
    expect(next.dirty).toBe(true);
    expect(next.canUndo).toBe(true);
    for (const part of ['sheets', 'cols', 'rows', 'merges', 'validations', 'theme'] as const)
      expect(next[part]).toBe(prev[part]);
  });

  it('takes every part that changed', () => {
    const prev = layout();
    const changed = layout({
      cols: [[2, 3, 25, false]],
      rows: [[4, 30, true]],
      merges: [],
      sheets: [
        { name: 'Sheet1', tabColor: null },
        { name: 'Sheet2', tabColor: null },
      ],
      match: { total: 4, percent: 100 },
    });
    const next = shareLayout(prev, changed);
    expect(next.cols).toBe(changed.cols);
    expect(next.rows).toBe(changed.rows);
    expect(next.merges).toBe(changed.merges);
    expect(next.sheets).toBe(changed.sheets);
    expect(next.match).toEqual({ total: 4, percent: 100 });
    expect(next.theme).toBe(prev.theme);
  });

  it('returns the answer itself when there is nothing before it', () => {
    const first = layout();
    expect(shareLayout(null, first)).toBe(first);
  });
});

describe('DocumentClient.layout', () => {
  it('hands out the previous geometry while it stays the same', () => {
    const answers = [layout(), layout({ dirty: true }), layout({ dirty: true, cols: [[2, 3, 9, false]] })];
    const raw = {
      run: () => JSON.stringify(answers.shift()),
    } as unknown as RawSession;
    const doc = new DocumentClient(new EngineSession(raw));
    const a = doc.layout(0);
    const b = doc.layout(0);
    const c = doc.layout(0);
    expect(b.dirty).toBe(true);
    expect(b.cols).toBe(a.cols);
    expect(c.cols).toEqual([[2, 3, 9, false]]);
    expect(c.rows).toBe(a.rows);
  });
});

describe('DocumentClient.scan', () => {
  it('asks the engine once for the same text and again for another', () => {
    const sent: string[] = [];
    const raw = {
      run: (command: string) => {
        sent.push(command);
        const text = JSON.parse(command).text as string;
        return JSON.stringify(text.includes('B2') ? [{ r1: 2, c1: 2, r2: 2, c2: 2, sheet: null }] : []);
      },
    } as unknown as RawSession;
    const doc = new DocumentClient(new EngineSession(raw));
    const first = doc.scan('=B2+1');
    expect(doc.scan('=B2+1')).toBe(first);
    expect(doc.scan('=C3')).toEqual([]);
    expect(doc.scan('=B2+1')).toEqual(first);
    expect(sent).toHaveLength(3);
    expect(first[0]).toMatchObject({ r1: 2, c1: 2 });
  });
});

describe('commandFailure', () => {
  it.each<[string, unknown, string | null]>([
    ['a refusal', { ok: false, message: 'the sheet name is taken' }, 'the sheet name is taken'],
    ['a refusal without a message', { ok: false }, ''],
    ['an error value', { error: '#N/A' }, null],
    ['an error value whose text is not a code', { error: 'missing argument `ref`' }, null],
    ['an answer that says ok', { ok: true }, null],
    ['an answer with an error member among others', { error: 'x', ref: 'A1' }, null],
    ['a list', [{ error: 'x' }], null],
    ['a number', 3, null],
    ['null', null, null],
  ])('%s', (_what, answer, expected) => {
    expect(commandFailure(answer)).toBe(expected);
  });
});
