// The charts of a sheet, drawn over the grid's cells with Chart.js: one box
// per chart at its anchors (following zoom, hidden and resized lines and
// frozen panes), selection with eight handles, moving and resizing with
// the pointer, and a tip naming the axis under the pointer.
import { memo, useEffect, useRef, useState } from 'react';
import type { CSSProperties, PointerEvent as ReactPointerEvent } from 'react';
import {
  BarController,
  BarElement,
  CategoryScale,
  Chart,
  Legend,
  LineController,
  LineElement,
  LinearScale,
  PointElement,
  Tooltip,
} from 'chart.js';
import { chartConfig } from './chartConfig';
import type { ChartDataJson, SheetChartJson, ThemeAccents } from './chartConfig';
import type { ChartConfiguration } from 'chart.js';
import { HANDLES, axisTip, chartRect, dragRect, movedEnough } from './geometry';
import type { Handle, Rect } from './geometry';

Chart.register(
  BarController,
  BarElement,
  CategoryScale,
  Legend,
  LineController,
  LineElement,
  LinearScale,
  PointElement,
  Tooltip,
);

const CURSORS: Record<Handle, string> = {
  nw: 'nwse-resize',
  n: 'ns-resize',
  ne: 'nesw-resize',
  e: 'ew-resize',
  se: 'nwse-resize',
  s: 'ns-resize',
  sw: 'nesw-resize',
  w: 'ew-resize',
};

export interface ChartLayerProps {
  charts: SheetChartJson[];
  accents: ThemeAccents;
  colOff: Float64Array;
  rowOff: Float64Array;
  defaultColPx: number;
  defaultRowPx: number;
  zoom: number;
  appearance: 'light' | 'dark';
  freezeRow: number;
  freezeCol: number;
  scrollX: number;
  scrollY: number;
  selectedChart: string | null;
  onSelect(identity: string | null): void;
  // The new box in unzoomed sheet pixels; the shell turns it into anchors.
  onMoveResize(identity: string, rect: Rect): void;
}

// The plot of one chart; redrawn in place when its data or appearance change.
const ChartCanvas = memo(function ChartCanvas(props: {
  data: ChartDataJson;
  appearance: 'light' | 'dark';
  accents: ThemeAccents;
}) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const chartRef = useRef<Chart<'bar' | 'line'> | null>(null);
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    // Without a 2-D context (a test page) there is nothing to draw on.
    if (!chartRef.current && typeof canvas.getContext === 'function') {
      let ctx: CanvasRenderingContext2D | null = null;
      try {
        ctx = canvas.getContext('2d');
      } catch {
        ctx = null;
      }
      if (!ctx) return;
      chartRef.current = new Chart(
        ctx,
        chartConfig(props.data, props.appearance, props.accents) as ChartConfiguration<'bar' | 'line'>,
      );
      return;
    }
    const chart = chartRef.current;
    if (!chart) return;
    const next = chartConfig(props.data, props.appearance, props.accents);
    (chart.config as { type: string }).type = next.type;
    chart.data = next.data;
    chart.options = next.options;
    chart.update('none');
  }, [props.data, props.appearance, props.accents]);
  useEffect(
    () => () => {
      chartRef.current?.destroy();
      chartRef.current = null;
    },
    [],
  );
  return (
    <div className="chart-canvas" data-series={props.data.seriesNames.length}>
      <canvas ref={canvasRef} />
    </div>
  );
});

interface Press {
  identity: string;
  handle: Handle | null;
  startX: number;
  startY: number;
  start: Rect;
  moved: boolean;
}

export function ChartLayer(p: ChartLayerProps) {
  const [live, setLive] = useState<{ identity: string; rect: Rect } | null>(null);
  const [tip, setTip] = useState<{ identity: string; x: number; y: number; text: string } | null>(null);
  const press = useRef<Press | null>(null);
  const props = useRef(p);
  props.current = p;

  useEffect(() => {
    const move = (e: PointerEvent) => {
      const pr = press.current;
      if (!pr) return;
      const dx = e.clientX - pr.startX;
      const dy = e.clientY - pr.startY;
      if (!pr.moved && !movedEnough(dx, dy)) return;
      pr.moved = true;
      setLive({
        identity: pr.identity,
        rect: dragRect(pr.start, pr.handle, dx, dy, 40 * props.current.zoom),
      });
    };
    const up = (e: PointerEvent) => {
      const pr = press.current;
      if (!pr) return;
      press.current = null;
      const dx = e.clientX - pr.startX;
      const dy = e.clientY - pr.startY;
      setLive(null);
      if (!pr.moved) return;
      const z = props.current.zoom;
      const r = dragRect(pr.start, pr.handle, dx, dy, 40 * z);
      // Frozen charts stand in the scrolled box's coordinates.
      props.current.onMoveResize(pr.identity, {
        x: r.x / z,
        y: r.y / z,
        width: r.width / z,
        height: r.height / z,
      });
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
  }, []);

  const begin = (e: ReactPointerEvent, identity: string, rect: Rect, handle: Handle | null) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    e.preventDefault();
    (e.currentTarget as HTMLElement).closest<HTMLElement>('.chart-overlay')?.focus({ preventScroll: true });
    setTip(null);
    if (p.selectedChart !== identity) p.onSelect(identity);
    press.current = { identity, handle, startX: e.clientX, startY: e.clientY, start: rect, moved: false };
  };

  return (
    <>
      {p.charts.map((chart) => {
        const base = chartRect(
          chart.from,
          chart.to,
          p.colOff,
          p.rowOff,
          p.zoom,
          p.defaultColPx,
          p.defaultRowPx,
        );
        // A chart that starts inside the frozen panes stays with them.
        const fx = chart.from.col < p.freezeCol ? p.scrollX : 0;
        const fy = chart.from.row < p.freezeRow ? p.scrollY : 0;
        const rect = live?.identity === chart.identity ? live.rect : base;
        const selected = p.selectedChart === chart.identity;
        const style: CSSProperties = {
          left: rect.x + fx,
          top: rect.y + fy,
          width: rect.width,
          height: rect.height,
        };
        return (
          <div
            key={chart.identity}
            className={selected ? 'chart-overlay is-selected' : 'chart-overlay'}
            data-testid={`chart-${chart.identity}`}
            tabIndex={-1}
            style={style}
            onPointerDown={(e) => begin(e, chart.identity, base, null)}
            onMouseDown={(e) => e.stopPropagation()}
            onDoubleClick={(e) => e.stopPropagation()}
            onPointerMove={(e) => {
              if (press.current) return;
              const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
              const text = axisTip(chart.type, e.clientX - box.left, e.clientY - box.top, box.height);
              setTip(
                text
                  ? { identity: chart.identity, x: e.clientX - box.left, y: e.clientY - box.top, text }
                  : null,
              );
            }}
            onPointerLeave={() => setTip(null)}
          >
            <ChartCanvas data={chart.data} appearance={p.appearance} accents={p.accents} />
            {tip?.identity === chart.identity && (
              <div className="chart-tip" role="tooltip" style={{ left: tip.x + 12, top: tip.y + 14 }}>
                {tip.text}
              </div>
            )}
            {selected &&
              HANDLES.map((h) => (
                <div
                  key={h}
                  className={`chart-handle ${h}`}
                  data-testid={`chart-handle-${h}`}
                  style={{ cursor: CURSORS[h] }}
                  onPointerDown={(e) => begin(e, chart.identity, base, h)}
                />
              ))}
          </div>
        );
      })}
    </>
  );
}
