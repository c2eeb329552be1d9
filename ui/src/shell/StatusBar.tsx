// The status bar at the right of the sheet tabs: the selection's summary and
// the zoom slider.
import { summaryText } from './summary';
import type { SelectionSummary } from './summary';

export function StatusBar({
  summary,
  zoom,
  onZoom,
}: {
  summary: SelectionSummary;
  zoom: number;
  onZoom(zoom: number): void;
}) {
  const percent = Math.round(zoom * 100);
  const text = summaryText(summary);
  return (
    <div className="status-zoom" data-testid="status-bar">
      {summary.count > 0 && (
        <span className="status-agg" data-testid="status-agg">
          {text}
        </span>
      )}
      <input
        type="range"
        className="zoom-slider"
        data-testid="zoom-slider"
        aria-label="Zoom"
        min={25}
        max={200}
        step={5}
        value={percent}
        onChange={(e) => onZoom(Number(e.target.value) / 100)}
      />
      <span className="zoom-label" data-testid="zoom-label">{`${percent}%`}</span>
    </div>
  );
}
