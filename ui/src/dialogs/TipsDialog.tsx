// The tips shown at start-up until they have been closed once, and from the
// Help menu. Closing in any way marks them seen.
import { useEffect, useRef, useState } from 'react';
import { DialogFrame } from './DialogFrame';

export const TIPS_SEEN_KEY = 'tallyvane.tips.seen';

export const TIPS: { title: string; body: string }[] = [
  {
    title: 'Start from a recruiter template',
    body: 'File > New from Template has a placement tracker, a commission sheet, and a goals workbook, with sample names you can replace.',
  },
  {
    title: 'Charts and summaries',
    body: 'Select a table and use Insert > Quick Chart to get a recommended column, bar, or line chart. Data > Pivot Summary groups numbers the way a pivot table would.',
  },
  {
    title: 'Import a CSV and add dropdowns',
    body: 'Data > Import CSV walks through the delimiter and header row. Data > Data Validation adds a dropdown list to a cell, such as Submitted or Interview.',
  },
  {
    title: 'Print to fit the page',
    body: 'Page Layout > Page Setup lets you pick the paper size and shrink the sheet to fit the width of the page, or the whole page, before you print.',
  },
];

// Whether the tips were closed before; an unreadable store counts as not.
export function tipsSeen(
  storage: Pick<Storage, 'getItem'> | null = globalThis.localStorage ?? null,
): boolean {
  try {
    return storage?.getItem(TIPS_SEEN_KEY) === '1';
  } catch {
    return false;
  }
}

export function markTipsSeen(
  storage: Pick<Storage, 'setItem'> | null = globalThis.localStorage ?? null,
): void {
  try {
    storage?.setItem(TIPS_SEEN_KEY, '1');
  } catch {
    // The tips then show again at the next start.
  }
}

export function TipsDialog({ onClose }: { onClose: () => void }) {
  const [index, setIndex] = useState(0);
  const next = useRef<HTMLButtonElement>(null);
  useEffect(() => next.current?.focus(), [index]);
  const close = () => {
    markTipsSeen();
    onClose();
  };
  const tip = TIPS[index];
  const last = index === TIPS.length - 1;
  return (
    <DialogFrame titleId="tips-title" className="tips-dialog" testId="tips-dialog" onCancel={close}>
      <p className="tips-kicker">Welcome to Ledgerloft</p>
      <h2 className="tips-title" id="tips-title" data-testid="tips-title">
        {tip.title}
      </h2>
      <p className="tips-body">{tip.body}</p>
      <p className="tips-count" data-testid="tips-count">
        {`${index + 1} of ${TIPS.length}`}
      </p>
      <div className="unsaved-actions">
        {last ? (
          <button ref={next} type="button" className="primary-btn" onClick={close}>
            Get started
          </button>
        ) : (
          <>
            <button type="button" className="text-btn" onClick={close}>
              Close
            </button>
            <button ref={next} type="button" className="primary-btn" onClick={() => setIndex(index + 1)}>
              Next
            </button>
          </>
        )}
      </div>
    </DialogFrame>
  );
}
