// A question with a row of answers; the default answer has the focus.
import { useEffect, useRef } from 'react';
import { DialogFrame } from './DialogFrame';
import type { AskRequest } from './dialogService';

export function AskDialog({ request, onAnswer }: { request: AskRequest; onAnswer: (id: string) => void }) {
  const primary = useRef<HTMLButtonElement>(null);
  useEffect(() => primary.current?.focus(), []);
  const base = request.testId ?? 'ask';
  return (
    <DialogFrame
      titleId={`${base}-title`}
      describedBy={`${base}-copy`}
      role="alertdialog"
      testId={`${base}-dialog`}
      closeOnBackdrop={!request.keepOnBackdrop}
      onCancel={() => onAnswer(request.cancelId)}
    >
      <h2 className={`${base}-title`} id={`${base}-title`}>
        {request.title}
      </h2>
      <p className={`${base}-copy`} id={`${base}-copy`}>
        {request.message}
      </p>
      <div className="unsaved-actions">
        {request.buttons.map((b) => (
          <button
            key={b.id}
            ref={b.primary ? primary : undefined}
            type="button"
            className={b.primary ? 'primary-btn' : 'text-btn'}
            onClick={() => onAnswer(b.id)}
          >
            {b.label}
          </button>
        ))}
      </div>
    </DialogFrame>
  );
}
