// @vitest-environment node
// The colour scale's bounds come from its whole range, read by the store
// when the scale or the document changes, whatever part of it is drawn.
import { describe, expect, it } from 'vitest';
import { runCommand } from '../commands/table';
import { DocumentClient } from '../engine/document';
import { testEngine } from '../engine/testEngine';
import { AppearanceStore } from '../appearance/appearance';
import { memoryStorage, noHost } from '../appearance/testEnv';
import { DocumentStore } from './store';

describe('colour scale bounds', () => {
  it('are the smallest and largest number of the whole scaled range, and follow edits and undo', async () => {
    const engine = await testEngine();
    const appearance = new AppearanceStore({ root: null, storage: memoryStorage(), media: null });
    const store = new DocumentStore(noHost, null, appearance);
    store.attach(new DocumentClient(engine.newSession()));
    await store.newWorkbook();
    const ctx = { store, openNewWindow: () => {} };
    // 5,000 rows: far more than a window draws.
    const rows = Array.from({ length: 5000 }, (_, i) => (i === 2500 ? 'text' : String((i * 7) % 5003)));
    expect(store.commit({ op: 'importCsv', text: rows.join('\n'), ref: 'A1' })).toBe(true);
    store.select({
      ranges: [{ r1: 1, c1: 1, r2: 5000, c2: 1 }],
      anchor: { row: 1, col: 1 },
      active: { row: 1, col: 1 },
    });
    runCommand(ctx, 'scale-3');
    const numbers = rows.filter((t) => t !== 'text').map(Number);
    expect(store.current.colorScaleBounds).toEqual({ min: Math.min(...numbers), max: Math.max(...numbers) });
    store.commit({ op: 'setCellFromText', ref: 'A4999', text: '99999' });
    expect(store.current.colorScaleBounds?.max).toBe(99999);
    store.undo();
    expect(store.current.colorScaleBounds?.max).toBe(Math.max(...numbers));
    runCommand(ctx, 'scale-clear');
    expect(store.current.colorScaleBounds).toBeNull();
  });
});
