import { describe, expect, it } from 'vitest';
import { RowCache, SlotAssigner } from './window';

const range = (a: number, b: number) => Array.from({ length: b - a + 1 }, (_, i) => a + i);

describe('SlotAssigner', () => {
  const slotsOf = (m: Map<number, number>, rows: number[]) => rows.map((r) => m.get(r));

  it('gives every drawn row its own slot', () => {
    const a = new SlotAssigner();
    const m = a.assign(range(1, 38));
    expect(new Set(m.values()).size).toBe(38);
    expect(Math.max(...m.values())).toBe(37);
  });

  it('hands the slots of rows leaving a small scroll to the rows entering it', () => {
    const a = new SlotAssigner();
    const before = a.assign(range(100, 137));
    const after = a.assign(range(103, 140));
    // Rows still drawn keep their slots...
    for (const r of range(103, 137)) expect(after.get(r)).toBe(before.get(r));
    // ...and the entering rows take exactly the slots that were freed.
    expect(new Set(slotsOf(after, [138, 139, 140]))).toEqual(new Set(slotsOf(before, [100, 101, 102])));
    expect(new Set(after.values()).size).toBe(38);
  });

  it('reuses every slot for a jump and adds slots only when the window grows', () => {
    const a = new SlotAssigner();
    a.assign(range(1, 38));
    const jumped = a.assign(range(50_000, 50_037));
    expect(new Set(jumped.values())).toEqual(new Set(range(0, 37)));
    const grown = a.assign(range(50_000, 50_040));
    expect(new Set(grown.values())).toEqual(new Set(range(0, 40)));
    const shrunk = a.assign(range(50_010, 50_019));
    for (const r of range(50_010, 50_019)) expect(shrunk.get(r)).toBe(grown.get(r));
    // Scrolling back up after shrinking still finds distinct slots.
    const back = a.assign(range(1, 41));
    expect(new Set(back.values()).size).toBe(41);
  });
});

describe('RowCache', () => {
  const fetcher = () => {
    const calls: [number, number][] = [];
    // Only even rows have data; odd rows come from `empty`.
    const fetch = (r1: number, r2: number) => {
      calls.push([r1, r2]);
      const m = new Map<number, { row: number }>();
      for (let r = r1; r <= r2; r++) if (r % 2 === 0) m.set(r, { row: r });
      return m;
    };
    return { calls, fetch, empty: (row: number) => ({ row, empty: true }) };
  };

  it('fetches only the rows that come into view, in runs', () => {
    const cache = new RowCache<{ row: number }>();
    const f = fetcher();
    const first = cache.update('g', range(10, 20), f.fetch, f.empty);
    expect(f.calls).toEqual([[10, 20]]);
    expect([...first.keys()]).toEqual(range(10, 20));
    expect(first.get(11)).toEqual({ row: 11, empty: true });

    // Frozen rows 1-2 plus a window moved by three rows.
    const next = cache.update('g', [1, 2, ...range(13, 23)], f.fetch, f.empty);
    expect(f.calls.slice(1)).toEqual([
      [1, 2],
      [21, 23],
    ]);
    // Rows still drawn keep their objects (memoised rows skip drawing).
    for (const r of range(13, 20)) expect(next.get(r)).toBe(first.get(r));
    expect([...next.keys()].sort((a, b) => a - b)).toEqual([1, 2, ...range(13, 23)]);
  });

  it('forgets rows that left the window', () => {
    const cache = new RowCache<{ row: number }>();
    const f = fetcher();
    cache.update('g', range(1, 5), f.fetch, f.empty);
    cache.update('g', range(50, 55), f.fetch, f.empty);
    cache.update('g', range(1, 5), f.fetch, f.empty);
    expect(f.calls).toEqual([
      [1, 5],
      [50, 55],
      [1, 5],
    ]);
  });

  it('starts over for another generation', () => {
    const cache = new RowCache<{ row: number }>();
    const f = fetcher();
    const a = cache.update('v1', range(1, 4), f.fetch, f.empty);
    const b = cache.update('v2', range(1, 4), f.fetch, f.empty);
    expect(f.calls).toEqual([
      [1, 4],
      [1, 4],
    ]);
    expect(b.get(2)).not.toBe(a.get(2));
    expect(b.get(2)).toEqual(a.get(2));
  });

  it('keeps the objects of rows whose data a new generation left equal', () => {
    const cache = new RowCache<{ row: number; value: number }>();
    let edited = -1;
    const fetch = (r1: number, r2: number) => {
      const m = new Map<number, { row: number; value: number }>();
      for (let r = r1; r <= r2; r++) m.set(r, { row: r, value: r === edited ? 99 : r });
      return m;
    };
    const empty = (row: number) => ({ row, value: 0 });
    const same = (a: { value: number }, b: { value: number }) => a.value === b.value;
    const a = cache.update('v1', range(1, 6), fetch, empty, same);
    edited = 4;
    const b = cache.update('v2', range(1, 6), fetch, empty, same);
    for (const r of [1, 2, 3, 5, 6]) expect(b.get(r)).toBe(a.get(r));
    expect(b.get(4)).not.toBe(a.get(4));
    expect(b.get(4)).toEqual({ row: 4, value: 99 });
    // Without the comparison every row is new.
    const c = cache.update('v3', range(1, 6), fetch, empty);
    for (const r of range(1, 6)) expect(c.get(r)).not.toBe(b.get(r));
  });

  it('keeps gaps between runs unfetched', () => {
    const cache = new RowCache<{ row: number }>();
    const f = fetcher();
    cache.update('g', [1, 2, 3, 40, 41], f.fetch, f.empty);
    expect(f.calls).toEqual([
      [1, 3],
      [40, 41],
    ]);
  });
});
