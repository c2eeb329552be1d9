import { describe, expect, it, vi } from 'vitest';
import { PointingChannel } from './pointing';

function pair() {
  const posted: unknown[] = [];
  const fake = { postMessage: (m: unknown) => posted.push(m), close: () => {}, onmessage: null };
  const handlers = {
    onRemote: vi.fn(),
    onPick: vi.fn(),
    externalRef: vi.fn((file: string, path: string | undefined, sheet: string, cell: string) =>
      path ? `'${path.replace(/[^\\/]*$/, '')}[${file}]${sheet}'!${cell}` : `[${file}]${sheet}!${cell}`,
    ),
  };
  return { ch: new PointingChannel(handlers, () => fake), posted, handlers };
}

describe('cross-window pointing', () => {
  it('announces start and end, and re-announces a renamed document', () => {
    const { ch, posted } = pair();
    ch.setPointing(true, 'A.xlsx', null);
    ch.setPointing(true, 'A.xlsx', null);
    ch.setPointing(true, 'B.xlsx', '/d/B.xlsx');
    ch.setPointing(false, 'B.xlsx', '/d/B.xlsx');
    expect(posted.map((m) => (m as { type: string }).type)).toEqual(['start', 'end', 'start', 'end']);
    expect(posted[2]).toMatchObject({ file: 'B.xlsx', path: '/d/B.xlsx', id: ch.id });
  });

  it('picks only while another window points, once per click', () => {
    const { ch, posted, handlers } = pair();
    expect(ch.pick('F.xlsx', null, 'S', 'B4')).toBe(false);
    ch.receive({ type: 'start', id: 'other', file: 'A.xlsx' });
    expect(handlers.onRemote).toHaveBeenCalledWith(expect.objectContaining({ id: 'other' }));
    expect(ch.pick('Fees.xlsx', 'C:\\Data\\Fees.xlsx', 'Summary', 'B4')).toBe(true);
    expect(posted.at(-1)).toEqual({
      type: 'pick',
      to: 'other',
      file: 'Fees.xlsx',
      path: 'C:\\Data\\Fees.xlsx',
      sheet: 'Summary',
      cell: 'B4',
    });
    ch.receive({ type: 'end', id: 'someone-else' });
    expect(ch.pick('F.xlsx', null, 'S', 'A1')).toBe(true);
    ch.receive({ type: 'end', id: 'other' });
    expect(ch.pick('F.xlsx', null, 'S', 'A1')).toBe(false);
  });

  it('inserts picks addressed to it and ignores the rest', () => {
    const { ch, handlers } = pair();
    ch.receive({ type: 'pick', to: 'nobody', file: 'F.xlsx', sheet: 'S', cell: 'A1' });
    ch.receive({ type: 'pick', to: ch.id, file: 'F.xlsx', sheet: 5, cell: 'A1' });
    ch.receive('junk');
    expect(handlers.onPick).not.toHaveBeenCalled();
    ch.receive({
      type: 'pick',
      to: ch.id,
      file: 'Fees.xlsx',
      path: 'C:\\Data\\Fees.xlsx',
      sheet: 'Summary',
      cell: 'B4',
    });
    expect(handlers.onPick).toHaveBeenCalledWith("'C:\\Data\\[Fees.xlsx]Summary'!B4");
  });
});
