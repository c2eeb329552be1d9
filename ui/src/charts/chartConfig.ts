// A chart's data as the engine computes it, and the Chart.js configuration
// that draws it in the light or dark appearance.
import type { ChartData, ChartOptions } from 'chart.js';
import type { ChartAnchor } from './geometry';

export interface ChartPointJson {
  label: string;
  values: (number | null)[];
}

export interface ChartDataJson {
  identity: string;
  title: string;
  seriesNames: string[];
  colors: (string | null)[];
  points: ChartPointJson[];
  type: 'bar' | 'line' | 'column';
}

// One chart of the sheet: where it stands and what it draws.
export interface SheetChartJson {
  identity: string;
  type: string;
  from: ChartAnchor;
  to: ChartAnchor;
  data: ChartDataJson;
}

export interface ChartSetup {
  type: 'bar' | 'line';
  data: ChartData<'bar' | 'line'>;
  options: ChartOptions<'bar' | 'line'>;
}

export interface ThemeAccents {
  accent1: string;
  accent2: string;
  accent3: string;
  accent4: string;
}

const COLORS = {
  light: {
    grid: 'rgba(0,0,0,0.06)',
    text: 'rgba(40,36,32,0.8)',
    axis: 'rgba(0,0,0,0.2)',
    tooltip: 'rgba(36,32,28,0.92)',
  },
  dark: {
    grid: 'rgba(255,255,255,0.08)',
    text: 'rgba(243,235,224,0.85)',
    axis: 'rgba(255,255,255,0.25)',
    tooltip: 'rgba(40,36,32,0.94)',
  },
};
const TOOLTIP_TEXT = '#f3ebe0';
const FONT = 'Verdana, sans-serif';

// The series' own colour, else the theme's accent 1 to 4 by position.
export function seriesColor(data: ChartDataJson, i: number, accents: ThemeAccents): string {
  const own = data.colors[i];
  if (own) return own;
  const list = [accents.accent1, accents.accent2, accents.accent3, accents.accent4];
  return list[i % 4];
}

export function chartConfig(
  data: ChartDataJson,
  appearance: 'light' | 'dark',
  accents: ThemeAccents,
): ChartSetup {
  const c = COLORS[appearance];
  const line = data.type === 'line';
  const horizontal = data.type === 'bar';
  const datasets = data.seriesNames.map((name, i) => {
    const color = seriesColor(data, i, accents);
    const values = data.points.map((p) => p.values[i] ?? null);
    return line
      ? {
          type: 'line' as const,
          label: name,
          data: values,
          borderColor: color,
          backgroundColor: color,
          tension: 0.2,
          fill: false,
          spanGaps: false,
        }
      : {
          type: 'bar' as const,
          label: name,
          data: values,
          backgroundColor: color,
          borderWidth: 0,
          maxBarThickness: horizontal ? 18 : 22,
        };
  });
  // By position: the horizontal (first) axis and the vertical one.
  const horizontalAxis = {
    beginAtZero: horizontal,
    grid: { color: c.grid, display: !horizontal },
    border: { display: true, color: c.axis },
    ticks: {
      color: c.text,
      font: { size: 8, family: FONT },
      minRotation: 90,
      maxRotation: 90,
      autoSkip: false,
      padding: 2,
    },
  };
  const verticalAxis = {
    beginAtZero: !horizontal,
    grid: { color: c.grid, display: true },
    border: { display: true, color: c.axis },
    ticks: { color: c.text, font: { size: 9, family: FONT }, maxTicksLimit: 6 },
  };
  return {
    type: line ? 'line' : 'bar',
    data: { labels: data.points.map((p) => p.label), datasets },
    options: {
      indexAxis: horizontal ? 'y' : 'x',
      animation: false,
      responsive: true,
      maintainAspectRatio: false,
      layout: { padding: { top: 4, right: 2, bottom: 8, left: 2 } },
      plugins: {
        title: { display: false },
        legend: {
          display: data.seriesNames.length > 1,
          position: 'bottom',
          labels: { boxWidth: 10, color: c.text, font: { size: 10 } },
        },
        tooltip: {
          enabled: true,
          backgroundColor: c.tooltip,
          titleColor: TOOLTIP_TEXT,
          bodyColor: TOOLTIP_TEXT,
          padding: 8,
          cornerRadius: 6,
          displayColors: true,
        },
      },
      scales: { x: horizontalAxis, y: verticalAxis },
    },
  } as ChartSetup;
}
