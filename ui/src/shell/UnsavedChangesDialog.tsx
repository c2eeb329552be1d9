// Save / Don't Save / Cancel before the document is replaced or closed.
import { useEffect, useRef } from 'react';

export function UnsavedChangesDialog({
  name,
  onAnswer,
}: {
  name: string;
  onAnswer: (answer: 'save' | 'dont-save' | 'cancel') => void;
}) {
  const saveRef = useRef<HTMLButtonElement>(null);
  useEffect(() => saveRef.current?.focus(), []);
  return (
    <div className="about-backdrop unsaved-backdrop">
      <div
        className="about-dialog unsaved-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="unsaved-title"
        aria-describedby="unsaved-copy"
        data-testid="unsaved-dialog"
      >
        <h2 className="unsaved-title" id="unsaved-title">
          Unsaved changes
        </h2>
        <p className="unsaved-copy" id="unsaved-copy">
          {`Do you want to save changes to ${name}?`}
        </p>
        <div className="unsaved-actions">
          <button ref={saveRef} type="button" className="primary-btn" onClick={() => onAnswer('save')}>
            Save
          </button>
          <button type="button" className="text-btn" onClick={() => onAnswer('dont-save')}>
            Don't Save
          </button>
          <button type="button" className="text-btn" onClick={() => onAnswer('cancel')}>
            Cancel
          </button>
        </div>
      </div>
    </div>
  );
}
