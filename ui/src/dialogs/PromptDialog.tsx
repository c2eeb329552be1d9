// The one-field prompt: a heading, a labelled field holding the initial text
// (focused, all selected), Enter confirms and Escape cancels.
import { useEffect, useId, useRef, useState } from 'react';
import { DialogFrame } from './DialogFrame';
import type { PromptRequest } from './dialogService';

export function PromptDialog({
  request,
  onAnswer,
}: {
  request: PromptRequest;
  onAnswer: (value: string | null) => void;
}) {
  const [text, setText] = useState(request.value);
  const field = useRef<HTMLInputElement>(null);
  const fieldId = useId();
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  return (
    <DialogFrame titleId="prompt-title" testId="prompt-dialog" onCancel={() => onAnswer(null)}>
      <h2 className="prompt-title" id="prompt-title" data-testid="prompt-title">
        {request.title}
      </h2>
      <form
        className="prompt-form"
        onSubmit={(e) => {
          e.preventDefault();
          onAnswer(text);
        }}
      >
        <label className="prompt-label" htmlFor={fieldId}>
          {request.label}
        </label>
        <input
          id={fieldId}
          ref={field}
          className="prompt-input"
          data-testid="prompt-input"
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <div className="unsaved-actions">
          <button type="button" className="text-btn" onClick={() => onAnswer(null)}>
            Cancel
          </button>
          <button type="submit" className="primary-btn" data-testid="prompt-ok">
            {request.confirmLabel ?? 'OK'}
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}
