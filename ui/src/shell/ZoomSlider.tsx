// The zoom slider and its percentage, shown in the status bar and on the
// ribbon's View tab: 25 % to 200 % in steps of 5.
import { zoomPercent } from '../ribbon/model';

export function ZoomSlider({
  zoom,
  onZoom,
  disabled = false,
  testIdPrefix = '',
}: {
  zoom: number;
  onZoom(zoom: number): void;
  disabled?: boolean;
  // Keeps the test ids unique where two sliders are shown.
  testIdPrefix?: string;
}) {
  const percent = zoomPercent(zoom);
  return (
    <>
      <input
        type="range"
        className="zoom-slider"
        data-testid={`${testIdPrefix}zoom-slider`}
        aria-label="Zoom"
        min={25}
        max={200}
        step={5}
        value={percent}
        disabled={disabled}
        onChange={(e) => onZoom(Number(e.target.value) / 100)}
      />
      <span className="zoom-label" data-testid={`${testIdPrefix}zoom-label`}>{`${percent}%`}</span>
    </>
  );
}
