// The one frame of every dialog: a dimmed backdrop over the window holding a
// centred, labelled panel. A backdrop click closes as Cancel would, unless
// the dialog keeps itself open; Escape likewise.
import { useEffect, useRef } from 'react';
import type { ReactNode } from 'react';

export interface DialogFrameProps {
  titleId: string;
  className?: string;
  testId?: string;
  role?: 'dialog' | 'alertdialog';
  describedBy?: string;
  // A label of its own instead of the heading's text.
  label?: string;
  onCancel?: () => void;
  closeOnBackdrop?: boolean;
  children: ReactNode;
}

export function DialogFrame({
  titleId,
  className = 'unsaved-dialog',
  testId,
  role = 'dialog',
  describedBy,
  label,
  onCancel,
  closeOnBackdrop = true,
  children,
}: DialogFrameProps) {
  const panel = useRef<HTMLDivElement>(null);
  const cancel = useRef(onCancel);
  cancel.current = onCancel;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || !cancel.current) return;
      e.preventDefault();
      e.stopPropagation();
      cancel.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
  return (
    <div
      className="about-backdrop"
      data-testid={testId ? `${testId.replace(/-dialog$/, '')}-backdrop` : undefined}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && closeOnBackdrop) cancel.current?.();
      }}
    >
      <div
        ref={panel}
        className={`about-dialog ${className}`}
        role={role}
        aria-modal="true"
        aria-labelledby={label ? undefined : titleId}
        aria-label={label}
        aria-describedby={describedBy}
        data-testid={testId}
      >
        {children}
      </div>
    </div>
  );
}
