// Keeps one object per distinct JSON value across engine answers, so that a
// value that did not change keeps its identity and memoised views skip it.
export class JsonInterner<T> {
  private readonly seen = new Map<string, T>();

  constructor(private readonly limit = 2048) {}

  intern(value: T): T {
    const key = JSON.stringify(value);
    const known = this.seen.get(key);
    if (known !== undefined) return known;
    // Forgetting everything costs at most one redraw of the cells in view.
    if (this.seen.size >= this.limit) this.seen.clear();
    this.seen.set(key, value);
    return value;
  }
}
