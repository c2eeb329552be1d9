// The formula bar: the active cell's key, "fx", the shared edit field and the
// formatted preview.
import { useLayoutEffect, useMemo, useRef } from 'react';
import type { CellInfoJson, DocumentClient } from '../engine/document';
import { keepsEdit } from './CellEditor';
import { FormulaHighlight } from './FormulaHighlight';

export interface FormulaBarProps {
  doc: DocumentClient;
  address: string;
  info: CellInfoJson | null;
  editing: boolean;
  editOrigin: 'grid' | 'bar';
  text: string;
  caret: number;
  pointing: boolean;
  dark: boolean;
  onStartEdit(): void;
  onChange(text: string, caret: number): void;
  onCommit(move?: { dr: number; dc: number }): void;
  onCancel(): void;
  // Deferred commit when the focus leaves while pointing (see AppShell).
  onBlurWhilePointing(): void;
}

export function FormulaBar(props: FormulaBarProps) {
  const ref = useRef<HTMLInputElement>(null);
  const display = props.info?.display ?? '';
  const shownText = props.editing ? props.text : display;
  const isFormula = shownText.startsWith('=');
  const refs = useMemo(() => (isFormula ? props.doc.scan(shownText) : []), [props.doc, shownText, isFormula]);
  const preview =
    !props.editing && props.info && props.info.formatted !== display ? props.info.formatted : '';

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || !props.editing) return;
    if (
      props.editOrigin === 'bar' &&
      document.activeElement !== el &&
      !document.activeElement?.closest('.cell-input')
    ) {
      el.focus();
    }
    const at = Math.min(props.caret, props.text.length);
    if (document.activeElement === el && (el.selectionStart !== at || el.selectionEnd !== at))
      el.setSelectionRange(at, at);
  }, [props.editing, props.editOrigin, props.caret, props.text]);

  return (
    <div className="formula-bar" data-testid="formula-bar">
      <div className="addr" data-testid="addr">
        {props.address}
      </div>
      <div className="fx">fx</div>
      <div className="formula-field">
        <FormulaHighlight text={shownText} refs={refs} dark={props.dark} className="formula-bar-highlight" />
        {props.editing ? (
          <input
            ref={ref}
            data-testid="formula-input"
            className={isFormula ? 'formula-input is-formula-edit' : 'formula-input'}
            value={props.text}
            spellCheck={false}
            onChange={(e) => props.onChange(e.target.value, e.target.selectionStart ?? e.target.value.length)}
            onClick={(e) => props.onChange(props.text, (e.target as HTMLInputElement).selectionStart ?? 0)}
            onKeyDown={(e) => {
              e.stopPropagation();
              if (e.key === 'Enter') {
                e.preventDefault();
                props.onCommit({ dr: 1, dc: 0 });
              } else if (e.key === 'Tab') {
                e.preventDefault();
                props.onCommit({ dr: 0, dc: e.shiftKey ? -1 : 1 });
              } else if (e.key === 'Escape') {
                e.preventDefault();
                props.onCancel();
              }
            }}
            onBlur={(e) => {
              if (keepsEdit(e.relatedTarget)) return;
              if (props.pointing) props.onBlurWhilePointing();
              else props.onCommit();
            }}
          />
        ) : (
          <div
            className={isFormula ? 'formula-display is-formula-edit' : 'formula-display'}
            data-testid="formula-display"
            role="button"
            tabIndex={-1}
            onMouseDown={(e) => {
              e.preventDefault();
              props.onStartEdit();
            }}
          >
            {display}
          </div>
        )}
      </div>
      <div className="preview" data-testid="preview">
        {preview}
        {!props.editing && props.info?.note ? (
          <span className="cell-note" data-testid="cell-note" title={props.info.note}>
            {props.info.note}
          </span>
        ) : null}
      </div>
    </div>
  );
}
