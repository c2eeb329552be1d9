// The text of a formula with its references in their colours: drawn under a
// transparent text field, so the caret and selection stay the field's own.
import type { ReactNode } from 'react';
import type { ScannedRef } from '../engine/document';
import { refColor } from './completion';

export function highlightParts(text: string, refs: ScannedRef[], dark = false): ReactNode[] {
  if (!text.startsWith('=')) return [text];
  const out: ReactNode[] = [];
  let at = 0;
  refs.forEach((ref, i) => {
    if (ref.start < at || ref.end > text.length) return;
    if (ref.start > at) out.push(text.slice(at, ref.start));
    const color = refColor(i, ref.external, dark);
    out.push(
      <span
        key={i}
        className={ref.external ? 'formula-ref is-external-ref' : 'formula-ref'}
        style={{ color: color.fg, fontWeight: 600 }}
      >
        {text.slice(ref.start, ref.end)}
      </span>,
    );
    at = ref.end;
  });
  if (at < text.length) out.push(text.slice(at));
  return out;
}

export function FormulaHighlight({
  text,
  refs,
  dark,
  className,
}: {
  text: string;
  refs: ScannedRef[];
  dark?: boolean;
  className?: string;
}) {
  return (
    <div
      className={`formula-highlight ${className ?? ''}`}
      data-testid="formula-highlight"
      aria-hidden="true"
    >
      {highlightParts(text, refs, dark)}
    </div>
  );
}
