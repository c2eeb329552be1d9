import { describe, expect, it } from 'vitest';
import { axisTip, chartRect, dragRect, movedEnough } from './geometry';
import type { Handle, Rect } from './geometry';
import { chartConfig, seriesColor } from './chartConfig';
import type { ChartDataJson } from './chartConfig';
import { buildOffsets } from '../grid/layout';

const start: Rect = { x: 100, y: 50, width: 200, height: 120 };

describe('chart geometry', () => {
  it.each<[Handle | null, number, number, Rect]>([
    [null, 30, -20, { x: 130, y: 30, width: 200, height: 120 }],
    ['e', 25, 99, { x: 100, y: 50, width: 225, height: 120 }],
    ['s', 99, 30, { x: 100, y: 50, width: 200, height: 150 }],
    ['w', 20, 0, { x: 120, y: 50, width: 180, height: 120 }],
    ['ne', 10, 10, { x: 100, y: 60, width: 210, height: 110 }],
    // Past the opposite corner: a 40 by 40 box whose bottom-right corner stays.
    ['nw', 500, 500, { x: 260, y: 130, width: 40, height: 40 }],
    ['se', -500, -500, { x: 100, y: 50, width: 40, height: 40 }],
  ])('drags %s by (%d, %d)', (handle, dx, dy, want) => {
    expect(dragRect(start, handle, dx, dy)).toEqual(want);
  });

  it('moves only past 3 px of travel', () => {
    expect(movedEnough(2, 1)).toBe(false);
    expect(movedEnough(3, 0)).toBe(false);
    expect(movedEnough(2, -2)).toBe(true);
  });

  it('places a chart by its anchors at the zoom, with hidden columns as 0', () => {
    const colOff = buildOffsets(8, (c) => (c === 2 ? 0 : 105)); // zoom 1.5: 70 px columns
    const rowOff = buildOffsets(20, () => 30);
    const r = chartRect(
      { col: 2, row: 1, colOffPx: 10, rowOffPx: 4 },
      { col: 3, row: 3, colOffPx: 0, rowOffPx: 0 },
      colOff,
      rowOff,
      1.5,
      105,
      30,
    );
    // 54 px high at zoom 1.5 is below 40 sheet pixels: raised to 60.
    expect(r).toEqual({ x: 105 + 15, y: 30 + 6, width: 90, height: 60 });
    // Anchors past the drawn columns continue at the default width; small boxes grow to 40.
    const far = chartRect(
      { col: 10, row: 0, colOffPx: 0, rowOffPx: 0 },
      { col: 10, row: 0, colOffPx: 0, rowOffPx: 0 },
      colOff,
      rowOff,
      1,
      70,
      20,
    );
    expect(far).toEqual({ x: 7 * 105 + 2 * 70, y: 0, width: 40, height: 40 });
  });

  it('names the axis under the pointer', () => {
    expect(axisTip('column', 100, 190, 200)).toBe('Category axis');
    expect(axisTip('line', 20, 50, 200)).toBe('Value axis');
    expect(axisTip('bar', 100, 190, 200)).toBe('Value axis');
    expect(axisTip('bar', 20, 50, 200)).toBe('Category axis');
    expect(axisTip('column', 100, 50, 200)).toBeNull();
  });
});

describe('chart drawing options', () => {
  const data: ChartDataJson = {
    identity: 'chart1:0',
    title: '',
    seriesNames: ['Plan', 'Actual'],
    colors: ['#0d2a5e', null],
    points: [
      { label: 'Jan', values: [1, 2] },
      { label: 'Feb', values: [3, null] },
    ],
    type: 'column',
  };
  const accents = { accent1: '#111111', accent2: '#222222', accent3: '#333333', accent4: '#444444' };

  it('colours series by their own colour, else by the theme accents', () => {
    expect(seriesColor(data, 0, accents)).toBe('#0d2a5e');
    expect(seriesColor(data, 1, accents)).toBe('#222222');
    expect(seriesColor(data, 5, accents)).toBe('#222222');
  });

  it('maps the drawing rules onto Chart.js options', () => {
    const cfg = chartConfig(data, 'dark', accents);
    expect(cfg.type).toBe('bar');
    expect(cfg.data.labels).toEqual(['Jan', 'Feb']);
    expect(cfg.data.datasets.map((d) => d.data)).toEqual([
      [1, 3],
      [2, null],
    ]);
    const o = cfg.options as unknown as Record<string, any>;
    expect(o.animation).toBe(false);
    expect(o.plugins.legend.display).toBe(true);
    expect(o.plugins.legend.position).toBe('bottom');
    expect(o.plugins.legend.labels.boxWidth).toBe(10);
    expect(o.plugins.tooltip.backgroundColor).toBe('rgba(40,36,32,0.94)');
    expect(o.scales.x.ticks.minRotation).toBe(90);
    expect(o.scales.x.ticks.autoSkip).toBe(false);
    expect(o.scales.y.ticks.maxTicksLimit).toBe(6);
    expect(o.scales.y.beginAtZero).toBe(true);
    expect(o.scales.x.grid.color).toBe('rgba(255,255,255,0.08)');
    expect((cfg.data.datasets[0] as unknown as Record<string, unknown>).maxBarThickness).toBe(22);

    const line = chartConfig({ ...data, type: 'line', seriesNames: ['Plan'] }, 'light', accents);
    expect(line.type).toBe('line');
    expect((line.data.datasets[0] as unknown as Record<string, unknown>).tension).toBe(0.2);
    expect((line.options as unknown as Record<string, any>).plugins.legend.display).toBe(false);

    const bars = chartConfig({ ...data, type: 'bar' }, 'light', accents);
    const bo = bars.options as unknown as Record<string, any>;
    expect(bo.indexAxis).toBe('y');
    expect(bo.scales.x.grid.display).toBe(false);
    expect((bars.data.datasets[0] as unknown as Record<string, unknown>).maxBarThickness).toBe(18);
  });
});
