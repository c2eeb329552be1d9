// The status bar at the right of the sheet tabs: the selection's summary and
// the zoom slider.
import { summaryText } from './summary';
import { ZoomSlider } from './ZoomSlider';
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
  const text = summaryText(summary);
  return (
    <div className="status-zoom" data-testid="status-bar">
      {summary.count > 0 && (
        <span className="status-agg" data-testid="status-agg">
          {text}
        </span>
      )}
      <ZoomSlider zoom={zoom} onZoom={onZoom} />
    </div>
  );
}
