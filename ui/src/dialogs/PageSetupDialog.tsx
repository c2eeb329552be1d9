// Page setup: paper, orientation, scaling and gridlines; "Print" stores the
// setup on the sheet and prints it.
import { useId, useMemo, useState } from 'react';
import type { DocumentStore } from '../shell/store';
import { DialogFrame } from './DialogFrame';

export interface PageSetupJson {
  size: 'letter' | 'legal' | 'a4';
  orientation: 'portrait' | 'landscape';
  margins: { top: number; bottom: number; left: number; right: number };
  fit: 'width' | 'page' | 'actual';
  printGridlines: boolean;
  header: string;
  footer: string;
}

export const DEFAULT_PAGE_SETUP: PageSetupJson = {
  size: 'letter',
  orientation: 'portrait',
  margins: { top: 0.5, bottom: 0.5, left: 0.5, right: 0.5 },
  fit: 'width',
  printGridlines: false,
  header: '',
  footer: '',
};

const PAPERS = [
  { label: 'Letter', value: 'letter' },
  { label: 'Legal', value: 'legal' },
  { label: 'A4', value: 'a4' },
];
const ORIENTATIONS = [
  { label: 'Portrait', value: 'portrait' },
  { label: 'Landscape', value: 'landscape' },
];
const SCALINGS = [
  { label: 'Fit to page width', value: 'width' },
  { label: 'Fit to one page', value: 'page' },
  { label: 'Actual size', value: 'actual' },
];

export function PageSetupDialog({ store, onClose }: { store: DocumentStore; onClose: () => void }) {
  const ids = useId();
  const initial = useMemo(
    () => store.query<{ setup: PageSetupJson }>({ op: 'printLayout' })?.setup ?? DEFAULT_PAGE_SETUP,
    [store],
  );
  const [setup, setSetup] = useState<PageSetupJson>(initial);
  const choice = (
    label: string,
    key: 'size' | 'orientation' | 'fit',
    options: { label: string; value: string }[],
  ) => (
    <>
      <label htmlFor={`${ids}-${key}`}>{label}</label>
      <select
        id={`${ids}-${key}`}
        data-testid={`page-${key}`}
        value={setup[key]}
        onChange={(e) => setSetup({ ...setup, [key]: e.target.value })}
      >
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </>
  );
  return (
    <DialogFrame
      titleId="page-title"
      className="merge-dialog page-dialog"
      testId="page-dialog"
      onCancel={onClose}
    >
      <h2 className="unsaved-title page-title" id="page-title">
        Page setup
      </h2>
      <div className="merge-map">
        {choice('Paper', 'size', PAPERS)}
        {choice('Orientation', 'orientation', ORIENTATIONS)}
        {choice('Scaling', 'fit', SCALINGS)}
      </div>
      <label className="dialog-check">
        <input
          type="checkbox"
          data-testid="page-gridlines"
          checked={setup.printGridlines}
          onChange={(e) => setSetup({ ...setup, printGridlines: e.target.checked })}
        />
        Print gridlines
      </label>
      <div className="unsaved-actions">
        <button type="button" className="text-btn" onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="primary-btn"
          data-testid="page-print"
          onClick={() => {
            onClose();
            store.print(setup);
          }}
        >
          Print
        </button>
      </div>
    </DialogFrame>
  );
}
