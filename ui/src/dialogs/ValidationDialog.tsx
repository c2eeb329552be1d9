// Data validation: a drop-down list for the selected cells, from typed
// choices or a cell range.
import { useEffect, useId, useRef, useState } from 'react';
import { rangeText } from '../grid/selection';
import type { RangeRect } from '../grid/selection';
import type { DocumentStore } from '../shell/store';
import { DialogFrame } from './DialogFrame';

export const DEFAULT_LIST_SOURCE = 'Sourced,Submitted,Interview,Offer,Placed,Fell through';

export function ValidationDialog({
  store,
  range,
  source,
  onClose,
}: {
  store: DocumentStore;
  range: RangeRect;
  source: string;
  onClose: () => void;
}) {
  const [text, setText] = useState(source);
  const field = useRef<HTMLInputElement>(null);
  const id = useId();
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const apply = () => {
    const done = store.commit({
      op: 'setListValidation',
      range: rangeText(range),
      type: 'list',
      source: text,
      allowBlank: true,
    });
    if (!done) return;
    onClose();
    store.setStatus('Added a dropdown list.');
  };
  return (
    <DialogFrame
      titleId="val-title"
      className="unsaved-dialog validation-dialog"
      testId="validation-dialog"
      onCancel={onClose}
    >
      <h2 className="unsaved-title val-title" id="val-title">
        Data validation
      </h2>
      <p className="val-copy">
        Add a dropdown list to the selected cells. Type the choices separated by commas, or a cell range such
        as $H$2:$H$8.
      </p>
      <form
        className="prompt-form"
        onSubmit={(e) => {
          e.preventDefault();
          apply();
        }}
      >
        <label className="prompt-label" htmlFor={id}>
          List
        </label>
        <input
          id={id}
          ref={field}
          className="prompt-input"
          data-testid="validation-source"
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <div className="unsaved-actions">
          <button type="button" className="text-btn" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="primary-btn">
            Apply
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}
