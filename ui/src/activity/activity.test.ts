import { describe, expect, it } from 'vitest';
import { eventWhat, findWriter, parseActivity, relativeTime, summarize } from './activity';

const NOW = Date.UTC(2026, 11, 13, 12, 0, 0);
const iso = (msBefore: number) => new Date(NOW - msBefore).toISOString();
const file = (extra: Record<string, unknown>) => JSON.stringify({ v: 1, bots: [], events: [], ...extra });

describe('parseActivity', () => {
  it.each([
    ['not JSON', '{"v":1,'],
    ['an array', '[1]'],
    ['null', 'null'],
    ['version 2', file({ v: 2 })],
    ['version "1" as text', file({ v: '1' })],
    ['no bots', JSON.stringify({ v: 1, events: [] })],
    ['events not an array', file({ events: {} })],
  ])('gives no activity for %s', (_what, text) => {
    expect(parseActivity(text)).toBeNull();
  });

  it('keeps only entries with their required members', () => {
    const a = parseActivity(
      file({
        updated: 1765627200,
        bots: [
          { id: 'b1', name: 'Sorter', lastSeen: iso(0), owner: 'Ana', extra: true },
          { id: 'b2', name: 'Filer', lastSeen: iso(0), owner: 7 },
          { id: 3, name: 'NoId', lastSeen: iso(0) },
          { id: 'b4', name: 'NoSeen' },
          'not an object',
        ],
        events: [
          { ts: iso(0), bot: 'Sorter', kind: 'write', file: 'Team/q1.xlsx', summary: 'Sorted', tool: 'sort' },
          { ts: iso(0), bot: 'Sorter', kind: 'connect' },
          { ts: iso(0), bot: 'Sorter', kind: 'create', file: 5 },
          { ts: iso(0), bot: 'Sorter', kind: 'blocked' },
          { ts: iso(0), bot: 'Sorter', kind: 'delete' },
          { ts: 5, bot: 'Sorter', kind: 'write' },
          { ts: iso(0), kind: 'write' },
          null,
        ],
      }),
    );
    expect(a).not.toBeNull();
    expect(a!.updated).toBe('1765627200');
    expect(a!.bots.map((b) => [b.id, b.owner])).toEqual([
      ['b1', 'Ana'],
      ['b2', undefined],
    ]);
    expect(a!.events.map((e) => e.kind)).toEqual(['write', 'connect', 'create', 'blocked']);
    expect(a!.events[0]).toEqual({
      ts: iso(0),
      bot: 'Sorter',
      kind: 'write',
      file: 'Team/q1.xlsx',
      summary: 'Sorted',
      tool: 'sort',
    });
    expect(a!.events[2].file).toBeUndefined();
    expect(parseActivity(file({}))!.updated).toBe('');
  });
});

describe('summarize', () => {
  it('orders bots newest first and counts the connected ones', () => {
    const a = parseActivity(
      file({
        bots: [
          { id: 'a', name: 'Fifteen', lastSeen: iso(15 * 60_000) },
          { id: 'b', name: 'Fourteen', lastSeen: iso(14 * 60_000) },
          { id: 'c', name: 'Garbled', lastSeen: 'yesterday-ish' },
          { id: 'd', name: 'Now', lastSeen: iso(0) },
        ],
      }),
    );
    const s = summarize(a, NOW, NOW);
    expect(s.bots.map((b) => [b.name, b.connected])).toEqual([
      ['Now', true],
      ['Fourteen', true],
      ['Fifteen', false],
      ['Garbled', false],
    ]);
    expect(s.connected).toBe(2);
  });

  it('counts unseen events other than connects and keeps the last eight valid ones, newest first', () => {
    const events = [
      { ts: '1970-01-01T00:00:00Z', bot: 'x', kind: 'write' },
      { ts: 'garbage', bot: 'x', kind: 'write' },
      { ts: iso(120_000), bot: 'x', kind: 'write' },
      { ts: iso(30_000), bot: 'x', kind: 'connect' },
      ...Array.from({ length: 10 }, (_, i) => ({
        ts: iso(20_000 - i * 1000),
        bot: 'x',
        kind: 'write',
        summary: `w${i}`,
      })),
    ];
    const s = summarize(parseActivity(file({ events })), NOW, NOW - 60_000);
    expect(s.unseen).toBe(10);
    expect(s.recent.map((e) => e.summary)).toEqual(['w9', 'w8', 'w7', 'w6', 'w5', 'w4', 'w3', 'w2']);
    expect(summarize(parseActivity(file({ events })), NOW, NOW - 10_000).unseen).toBe(0);
    expect(summarize(parseActivity(file({ events })), NOW, 1).unseen).toBe(11);
  });

  it('is empty without activity', () => {
    expect(summarize(null, NOW, 0)).toEqual({ bots: [], recent: [], unseen: 0, connected: 0 });
  });
});

describe('relativeTime', () => {
  it.each([
    [0, 'just now'],
    [-5_000, 'just now'],
    [44_000, 'just now'],
    [44_600, '1 min ago'],
    [45_000, '1 min ago'],
    [89_000, '1 min ago'],
    [90_000, '2 min ago'],
    [59 * 60_000, '59 min ago'],
    [59.5 * 60_000, '1 hr ago'],
    [90 * 60_000, '2 hr ago'],
    [23 * 3_600_000, '23 hr ago'],
    [24 * 3_600_000, '1 d ago'],
    [3.5 * 86_400_000, '4 d ago'],
  ])('%d ms ago is %s', (ago, text) => {
    expect(relativeTime(NOW - ago, NOW)).toBe(text);
  });
});

describe('findWriter', () => {
  const a = parseActivity(
    file({
      events: [
        { ts: iso(50_000), bot: 'Early', kind: 'write', file: 'Team/Q1.xlsx' },
        { ts: iso(30_000), bot: 'Creator', kind: 'create', file: 'team/q1.xlsx' },
        { ts: iso(20_000), bot: 'Other', kind: 'write', file: 'Team/q2.xlsx' },
        { ts: iso(10_000), bot: 'Blocked', kind: 'blocked', file: 'Team/q1.xlsx' },
        { ts: iso(5_000), bot: 'NoFile', kind: 'write' },
      ],
    }),
  );
  it.each([
    ['the last writer of the file, in any case', 'TEAM/q1.xlsx', NOW - 60_000, 'Creator'],
    ['an earlier writer when the later ones are too old', 'Team/q1.xlsx', NOW - 40_000, 'Creator'],
    ['a write exactly at the limit', 'Team/q1.xlsx', NOW - 30_000, 'Creator'],
    ['nobody after the limit', 'Team/q1.xlsx', NOW - 29_999, null],
    ['nobody for another file', 'Team/q3.xlsx', 0, null],
    ['nobody without a relative path', null, 0, null],
  ])('finds %s', (_what, rel, since, writer) => {
    expect(findWriter(a, rel, since)).toBe(writer);
  });
});

describe('eventWhat', () => {
  it.each([
    [{ kind: 'connect', summary: 'ignored' }, 'connected'],
    [{ kind: 'write', summary: 'Sorted rows', tool: 'sort' }, 'Sorted rows'],
    [{ kind: 'write', tool: 'sort' }, 'sort'],
    [{ kind: 'blocked' }, 'blocked'],
  ] as const)('describes %o as %s', (e, text) => {
    expect(eventWhat({ ts: '', bot: 'x', ...e })).toBe(text);
  });
});
