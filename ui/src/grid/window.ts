// The drawn window as it moves: which element slot a row's cells use, and
// the cells of the drawn rows kept per row between scrolls.

// Element slots of the drawn rows (or columns). An index that stays drawn
// keeps its slot; the slots of indices that left go to the ones that came
// in. A small scroll then hands the elements of the rows leaving the window
// to the rows entering it, and a long jump reuses every element in place,
// instead of removing and creating them all. New slots are made only when
// the window grows.
export class SlotAssigner {
  private slots = new Map<number, number>();
  private count = 0;

  assign(indices: readonly number[]): Map<number, number> {
    const out = new Map<number, number>();
    const taken = new Set<number>();
    for (const i of indices) {
      const s = this.slots.get(i);
      if (s !== undefined && !out.has(i)) {
        out.set(i, s);
        taken.add(s);
      }
    }
    const free: number[] = [];
    for (let s = this.count - 1; s >= 0; s--) if (!taken.has(s)) free.push(s);
    for (const i of indices) {
      if (out.has(i)) continue;
      const s = free.length ? free.pop()! : this.count++;
      out.set(i, s);
    }
    this.slots = out;
    return out;
  }
}

// Per-row data of the drawn rows. `update` answers the data of exactly the
// given rows: rows already known keep their object (so memoised rows skip
// drawing), missing rows are fetched in runs of consecutive rows, and rows no
// longer drawn are forgotten. A different `generation` (another sheet,
// document version or set of columns) fetches every row again; with `same`,
// a row whose new data equals what it showed before keeps its old object, so
// an edit redraws only the rows it changed.
export class RowCache<T> {
  private generation: unknown = undefined;
  private rows = new Map<number, T>();

  update(
    generation: unknown,
    rows: readonly number[],
    fetch: (r1: number, r2: number) => Map<number, T>,
    empty: (row: number) => T,
    same?: (before: T, after: T) => boolean,
  ): Map<number, T> {
    let before: Map<number, T> | null = null;
    if (generation !== this.generation) {
      this.generation = generation;
      before = same ? this.rows : null;
      this.rows = new Map();
    }
    const sorted = [...rows].sort((a, b) => a - b);
    const out = new Map<number, T>();
    let i = 0;
    while (i < sorted.length) {
      const row = sorted[i];
      const known = this.rows.get(row);
      if (known !== undefined) {
        out.set(row, known);
        i++;
        continue;
      }
      // A run of consecutive missing rows, asked for at once.
      let j = i;
      while (j + 1 < sorted.length && sorted[j + 1] === sorted[j] + 1 && !this.rows.has(sorted[j + 1])) j++;
      const got = fetch(row, sorted[j]);
      for (let k = i; k <= j; k++) {
        const r = sorted[k];
        const fresh = got.get(r) ?? empty(r);
        const old = before?.get(r);
        out.set(r, old !== undefined && same!(old, fresh) ? old : fresh);
      }
      i = j + 1;
    }
    this.rows = out;
    return out;
  }
}
