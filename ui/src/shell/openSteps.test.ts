import { describe, expect, it } from 'vitest';
import { nextPaint, progressText, runOpenSteps } from './openSteps';
import type { OpenProgress } from './openSteps';

describe('runOpenSteps', () => {
  it('reports each step before it runs and pauses before each', async () => {
    const log: string[] = [];
    const reports: OpenProgress[] = [];
    const finished = await runOpenSteps(
      [
        { label: 'Reading the file', weight: 1, run: async () => void log.push('read') },
        { label: 'Reading the cells', weight: 6, run: () => void log.push('parse') },
        { label: 'Drawing the sheet', weight: 1, run: () => void log.push('draw') },
      ],
      (p) => {
        reports.push(p);
        log.push(`report ${p.label}`);
      },
      async () => void log.push('pause'),
    );
    expect(finished).toBe(true);
    expect(log).toEqual([
      'report Reading the file',
      'pause',
      'read',
      'report Reading the cells',
      'pause',
      'parse',
      'report Drawing the sheet',
      'pause',
      'draw',
    ]);
    expect(reports.map((r) => r.fraction)).toEqual([0, 1 / 8, 7 / 8]);
  });

  it('stops between steps once a newer open started', async () => {
    let newer = false;
    const ran: string[] = [];
    const reports: string[] = [];
    const finished = await runOpenSteps(
      [
        {
          label: 'a',
          weight: 1,
          run: () => {
            ran.push('a');
            newer = true;
          },
        },
        { label: 'b', weight: 1, run: () => void ran.push('b') },
      ],
      (p) => void reports.push(p.label),
      async () => {},
      () => newer,
    );
    expect(finished).toBe(false);
    expect(ran).toEqual(['a']);
    expect(reports).toEqual(['a']);
  });

  it('stops when the open is overtaken during the pause before a step', async () => {
    let newer = false;
    const ran: string[] = [];
    const finished = await runOpenSteps(
      [{ label: 'a', weight: 1, run: () => void ran.push('a') }],
      () => {},
      async () => {
        newer = true;
      },
      () => newer,
    );
    expect(finished).toBe(false);
    expect(ran).toEqual([]);
  });

  it('passes a failing step on to the caller and runs nothing after it', async () => {
    const ran: string[] = [];
    await expect(
      runOpenSteps(
        [
          {
            label: 'a',
            weight: 1,
            run: async () => {
              throw new Error('Could not read grid.xlsx: gone');
            },
          },
          { label: 'b', weight: 1, run: () => void ran.push('b') },
        ],
        () => {},
        async () => {},
      ),
    ).rejects.toThrow('Could not read grid.xlsx: gone');
    expect(ran).toEqual([]);
  });

  it('paints between steps: a frame callback queued before a step runs before it', async () => {
    const order: string[] = [];
    await runOpenSteps([{ label: 'work', weight: 1, run: () => void order.push('work') }], () => {
      setTimeout(() => order.push('timer queued with the report'), 0);
    });
    expect(order).toEqual(['timer queued with the report', 'work']);
    // Without frame callbacks nextPaint still resolves.
    await expect(nextPaint(5)).resolves.toBeUndefined();
  });
});

describe('progressText', () => {
  it.each([
    [{ label: 'Reading the cells', fraction: 0.125 }, 'Reading the cells · 13%'],
    [{ label: '', fraction: 1 }, '100%'],
    [{ label: 'Drawing the sheet', fraction: 1.7 }, 'Drawing the sheet · 100%'],
    [{ label: 'Reading the file', fraction: -1 }, 'Reading the file · 0%'],
  ])('%j reads %s', (progress, text) => {
    expect(progressText(progress)).toBe(text);
  });
});
