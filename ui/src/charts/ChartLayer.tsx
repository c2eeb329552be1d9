// The charts of a sheet, drawn over the grid's cells with Chart.js: one box
// per chart at its anchors (following zoom, hidden and resized lines and
// frozen panes), selection with eight handles, moving and resizing with
// the pointer, and a tip naming the axis under the pointer.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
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
  // The scrolled view in grid-body pixels: charts far from it are skipped.
  view: Rect;
  onSelect(identity: string | null): void;
  // The new box in unzoomed sheet pixels; the shell turns it into anchors.
  onMoveResize(identity: string, rect: Rect): void;
}

// A chart's drawing, kept for as long as the layer lives: the canvas with
// its Chart.js instance and what it was last drawn from. A chart scrolled
// far out of view leaves the page but keeps its drawing, so scrolling back
// only re-attaches a finished canvas; scrolling itself never redraws.
interface Drawing {
  canvas: HTMLCanvasElement;
  chart: Chart<'bar' | 'line'> | null;
  data: ChartDataJson | null;
  // The data as text: every change of the workbook reads the charts again,
  // and a chart whose numbers did not change is not redrawn.
  dataText: string;
  appearance: string;
  accents: ThemeAccents | null;
  width: number;
  height: number;
}

export type DrawingCache = Map<string, Drawing>;

// The box's padding and border around the plot (see .chart-overlay).
const PAD_X = 6 + 6 + 2;
const PAD_Y = 4 + 2 + 2;

function drawingOf(cache: DrawingCache, identity: string): Drawing {
  let d = cache.get(identity);
  if (!d) {
    d = {
      canvas: document.createElement('canvas'),
      chart: null,
      data: null,
      dataText: '',
      appearance: '',
      accents: null,
      width: 0,
      height: 0,
    };
    cache.set(identity, d);
  }
  return d;
}

function sameAccents(a: ThemeAccents | null, b: ThemeAccents): boolean {
  return (
    !!a &&
    a.accent1 === b.accent1 &&
    a.accent2 === b.accent2 &&
    a.accent3 === b.accent3 &&
    a.accent4 === b.accent4
  );
}

// Draws (or redraws) a chart only when its data, appearance or size changed.
function draw(
  d: Drawing,
  data: ChartDataJson,
  appearance: 'light' | 'dark',
  accents: ThemeAccents,
  w: number,
  h: number,
) {
  const width = Math.max(1, Math.floor(w));
  const height = Math.max(1, Math.floor(h));
  const sized = d.width === width && d.height === height;
  const dataText = d.data === data ? d.dataText : JSON.stringify(data);
  const same = dataText === d.dataText && d.appearance === appearance && sameAccents(d.accents, accents);
  if (d.chart && same && sized) {
    d.data = data;
    return;
  }
  d.canvas.style.width = `${width}px`;
  d.canvas.style.height = `${height}px`;
  if (!d.chart) {
    // Without a 2-D context (a test page) there is nothing to draw on.
    let ctx: CanvasRenderingContext2D | null = null;
    try {
      ctx = typeof d.canvas.getContext === 'function' ? d.canvas.getContext('2d') : null;
    } catch {
      ctx = null;
    }
    if (!ctx) return;
    d.canvas.width = width;
    d.canvas.height = height;
    // Not responsive: Chart.js would watch the whole document for each
    // chart and re-measure on every change of the grid's cells. The layer
    // tells each chart its size instead.
    const config = chartConfig(data, appearance, accents) as ChartConfiguration<'bar' | 'line'>;
    config.options = { ...config.options, responsive: false };
    d.chart = new Chart(ctx, config);
  } else {
    if (!same) {
      const next = chartConfig(data, appearance, accents);
      (d.chart.config as { type: string }).type = next.type;
      d.chart.data = next.data;
      d.chart.options = { ...next.options, responsive: false };
    }
    if (!sized) d.chart.resize(width, height);
    else d.chart.update('none');
  }
  d.data = data;
  d.dataText = dataText;
  d.appearance = appearance;
  d.accents = accents;
  d.width = width;
  d.height = height;
}

// The plot of one chart: the cached drawing, attached to the page while
// the chart is near the view.
function ChartCanvas(props: {
  cache: DrawingCache;
  identity: string;
  data: ChartDataJson;
  appearance: 'light' | 'dark';
  accents: ThemeAccents;
  width: number;
  height: number;
}) {
  const hostRef = useRef<HTMLDivElement>(null);
  const { cache, identity, data, appearance, accents, width, height } = props;
  useLayoutEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const d = drawingOf(cache, identity);
    if (d.canvas.parentNode !== host) host.appendChild(d.canvas);
    return () => {
      if (d.canvas.parentNode === host) host.removeChild(d.canvas);
    };
  }, [cache, identity]);
  useLayoutEffect(() => {
    draw(drawingOf(cache, identity), data, appearance, accents, width, height);
  }, [cache, identity, data, appearance, accents, width, height]);
  return <div ref={hostRef} className="chart-canvas" data-series={data.seriesNames.length} />;
}

interface Press {
  identity: string;
  handle: Handle | null;
  startX: number;
  startY: number;
  start: Rect;
  moved: boolean;
}

interface BoxProps {
  chart: SheetChartJson;
  cache: DrawingCache;
  // The box at rest (from the anchors) and where it is drawn now (the live
  // rectangle while dragged), both in grid-body pixels.
  base: Rect;
  rect: Rect;
  selected: boolean;
  appearance: 'light' | 'dark';
  accents: ThemeAccents;
  begin(e: ReactPointerEvent, identity: string, rect: Rect, handle: Handle | null): void;
  pressing(): boolean;
}

// One chart's box: re-rendered only when its place, size, data, appearance
// or selection change, never because the sheet scrolled.
const ChartBox = memo(
  function ChartBox(b: BoxProps) {
    const [tip, setTip] = useState<{ x: number; y: number; text: string } | null>(null);
    const { chart, base, rect, selected } = b;
    const style: CSSProperties = { left: rect.x, top: rect.y, width: rect.width, height: rect.height };
    return (
      <div
        className={selected ? 'chart-overlay is-selected' : 'chart-overlay'}
        data-testid={`chart-${chart.identity}`}
        tabIndex={-1}
        style={style}
        onPointerDown={(e) => {
          setTip(null);
          b.begin(e, chart.identity, base, null);
        }}
        onMouseDown={(e) => e.stopPropagation()}
        onDoubleClick={(e) => e.stopPropagation()}
        onPointerMove={(e) => {
          if (b.pressing()) return;
          const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
          const text = axisTip(chart.type, e.clientX - box.left, e.clientY - box.top, box.height);
          setTip(text ? { x: e.clientX - box.left, y: e.clientY - box.top, text } : null);
        }}
        onPointerLeave={() => setTip(null)}
      >
        <ChartCanvas
          cache={b.cache}
          identity={chart.identity}
          data={chart.data}
          appearance={b.appearance}
          accents={b.accents}
          width={rect.width - PAD_X}
          height={rect.height - PAD_Y}
        />
        {tip && (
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
              onPointerDown={(e) => {
                setTip(null);
                b.begin(e, chart.identity, base, h);
              }}
            />
          ))}
      </div>
    );
  },
  (a, b) =>
    a.chart === b.chart &&
    a.cache === b.cache &&
    sameRect(a.base, b.base) &&
    sameRect(a.rect, b.rect) &&
    a.selected === b.selected &&
    a.appearance === b.appearance &&
    a.accents === b.accents,
);

function sameRect(a: Rect, b: Rect): boolean {
  return a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
}

// Whether a box lies near the view: within a quarter of the view's size of
// it each way. Charts further away are not on the page at all: every
// canvas on the page costs the browser a copy of its pixels in each frame,
// even one scrolled out of sight, and a chart that comes near only
// attaches its finished drawing.
function nearView(r: Rect, view: Rect): boolean {
  const mx = view.width / 4;
  const my = view.height / 4;
  return (
    r.x + r.width >= view.x - mx &&
    r.x <= view.x + view.width + mx &&
    r.y + r.height >= view.y - my &&
    r.y <= view.y + view.height + my
  );
}

export function ChartLayer(p: ChartLayerProps) {
  const [live, setLive] = useState<{ identity: string; rect: Rect } | null>(null);
  const press = useRef<Press | null>(null);
  const props = useRef(p);
  props.current = p;
  const cache = useMemo<DrawingCache>(() => new Map(), []);

  // Drawings of charts that are gone (deleted, undone, another sheet) are
  // let go; all of them when the layer goes.
  useEffect(() => {
    const keep = new Set(p.charts.map((c) => c.identity));
    for (const [identity, d] of cache) {
      if (keep.has(identity)) continue;
      d.chart?.destroy();
      cache.delete(identity);
    }
  }, [cache, p.charts]);
  useEffect(
    () => () => {
      for (const d of cache.values()) d.chart?.destroy();
      cache.clear();
    },
    [cache],
  );

  // Charts away from the view are drawn ahead, a few at each idle moment,
  // so that scrolling to one only attaches its finished canvas.
  const { charts, appearance, accents, colOff, rowOff, zoom, defaultColPx, defaultRowPx } = p;
  useEffect(() => {
    const idle: (cb: (d: { timeRemaining(): number }) => void) => number =
      typeof window.requestIdleCallback === 'function'
        ? (cb) => window.requestIdleCallback(cb)
        : (cb) => window.setTimeout(() => cb({ timeRemaining: () => 8 }), 50);
    const cancel = (h: number) =>
      typeof window.cancelIdleCallback === 'function' ? window.cancelIdleCallback(h) : window.clearTimeout(h);
    let next = 0;
    let handle: number | null = null;
    const work = (deadline: { timeRemaining(): number }) => {
      handle = null;
      while (next < charts.length && deadline.timeRemaining() > 4) {
        const chart = charts[next++];
        const r = chartRect(chart.from, chart.to, colOff, rowOff, zoom, defaultColPx, defaultRowPx);
        draw(
          drawingOf(cache, chart.identity),
          chart.data,
          appearance,
          accents,
          r.width - PAD_X,
          r.height - PAD_Y,
        );
      }
      if (next < charts.length) handle = idle(work);
    };
    handle = idle(work);
    return () => {
      if (handle !== null) cancel(handle);
    };
  }, [cache, charts, appearance, accents, colOff, rowOff, zoom, defaultColPx, defaultRowPx]);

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

  // Stable for every box, so a box's memo holds across renders.
  const handlers = useMemo(
    () => ({
      begin(e: ReactPointerEvent, identity: string, rect: Rect, handle: Handle | null) {
        if (e.button !== 0) return;
        e.stopPropagation();
        e.preventDefault();
        (e.currentTarget as HTMLElement)
          .closest<HTMLElement>('.chart-overlay')
          ?.focus({ preventScroll: true });
        if (props.current.selectedChart !== identity) props.current.onSelect(identity);
        press.current = { identity, handle, startX: e.clientX, startY: e.clientY, start: rect, moved: false };
      },
      pressing: () => press.current !== null,
    }),
    [],
  );

  return (
    <>
      {p.charts.map((chart) => {
        const at = chartRect(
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
        const base = { ...at, x: at.x + fx, y: at.y + fy };
        const dragged = live?.identity === chart.identity;
        const rect = dragged ? { ...live.rect, x: live.rect.x + fx, y: live.rect.y + fy } : base;
        const selected = p.selectedChart === chart.identity;
        if (!dragged && !selected && !nearView(rect, p.view)) return null;
        return (
          <ChartBox
            key={chart.identity}
            chart={chart}
            cache={cache}
            base={at}
            rect={rect}
            selected={selected}
            appearance={p.appearance}
            accents={p.accents}
            begin={handlers.begin}
            pressing={handlers.pressing}
          />
        );
      })}
    </>
  );
}
