import { describe, expect, it } from 'vitest';
import { JsonInterner } from './intern';

describe('JsonInterner', () => {
  it('answers an equal value with the first object and a different one with itself', () => {
    const styles = new JsonInterner<{ bold: boolean; border: Record<string, string> }>();
    const first = styles.intern({ bold: true, border: { left: 'thin' } });
    expect(styles.intern({ bold: true, border: { left: 'thin' } })).toBe(first);
    const other = { bold: true, border: { left: 'thick' } };
    expect(styles.intern(other)).toBe(other);
  });

  it('still answers equal values after forgetting at its limit', () => {
    const lists = new JsonInterner<string[]>(2);
    const a = lists.intern(['a']);
    lists.intern(['b']);
    lists.intern(['c']);
    const again = lists.intern(['a']);
    expect(again).toEqual(a);
    expect(lists.intern(['a'])).toBe(again);
  });
});
