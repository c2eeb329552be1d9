// The editor drawn inside the active cell, with the function completion list.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { DocumentClient } from '../engine/document';
import { tokenAt } from './completion';
import { FormulaHighlight } from './FormulaHighlight';

export interface CellEditorProps {
  doc: DocumentClient;
  text: string;
  caret: number;
  fontFamily: string;
  fontPt: number;
  colors: { fg: string; bg: string };
  autoFocus: boolean;
  dark: boolean;
  onChange(text: string, caret: number): void;
  onCommit(move?: { dr: number; dc: number }): void;
  onCancel(): void;
  onAccept(name: string, start: number, end: number): void;
}

// Focus moving here does not end the edit.
export function keepsEdit(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return !!el?.closest?.('.cell-input, .formula-input, .fn-complete');
}

export function CellEditor(props: CellEditorProps) {
  const ref = useRef<HTMLInputElement>(null);
  const [highlight, setHighlight] = useState(0);
  const isFormula = props.text.startsWith('=');
  const token = tokenAt(props.text, props.caret);
  const matches = useMemo(() => {
    if (!token) return [];
    try {
      return props.doc.hints(token.token.toUpperCase());
    } catch {
      return [];
    }
  }, [props.doc, token?.token]); // eslint-disable-line react-hooks/exhaustive-deps
  const shown = matches.slice(0, 8);
  const refs = useMemo(
    () => (isFormula ? props.doc.scan(props.text) : []),
    [props.doc, props.text, isFormula],
  );

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    if (props.autoFocus && document.activeElement !== el) el.focus({ preventScroll: true });
    const at = Math.min(props.caret, props.text.length);
    if (document.activeElement === el && (el.selectionStart !== at || el.selectionEnd !== at)) {
      el.setSelectionRange(at, at);
    }
  }, [props.caret, props.text, props.autoFocus]);

  useEffect(() => {
    if (highlight >= shown.length && shown.length > 0) setHighlight(shown.length - 1);
  }, [shown.length, highlight]);

  const accept = (i: number) => {
    const m = shown[i];
    if (!m || !token) return false;
    props.onAccept(m.name, token.start, token.end);
    setHighlight(0);
    return true;
  };

  // The function list hangs below the cell, or above it when the grid's
  // visible area has no room below and more room above; it starts at the
  // cell's left edge, or ends at its right edge when it would pass the
  // area's right side.
  const listRef = useRef<HTMLDivElement>(null);
  const [listPlace, setListPlace] = useState('');
  useLayoutEffect(() => {
    const list = listRef.current;
    const box = list?.parentElement;
    if (!list || !box) return;
    const cell = box.getBoundingClientRect();
    const area = { top: -Infinity, bottom: Infinity, left: -Infinity, right: Infinity };
    for (const sel of ['.grid-inner', '.grid-scroll']) {
      const r = box.closest(sel)?.getBoundingClientRect();
      if (!r) continue;
      area.top = Math.max(area.top, r.top);
      area.bottom = Math.min(area.bottom, r.bottom);
      area.left = Math.max(area.left, r.left);
      area.right = Math.min(area.right, r.right);
    }
    const below = area.bottom - cell.bottom;
    const above = list.offsetHeight > below && cell.top - area.top > below;
    const toLeft =
      cell.left + list.offsetWidth > area.right && cell.right - area.left > area.right - cell.left;
    setListPlace(`${above ? ' above' : ''}${toLeft ? ' to-left' : ''}`);
  }, [shown.length]);

  return (
    <div className="cell-editor" style={{ background: props.colors.bg }}>
      {isFormula && (
        <FormulaHighlight
          text={props.text}
          refs={refs}
          dark={props.dark}
          className="cell-formula-highlight"
        />
      )}
      <input
        ref={ref}
        data-testid="cell-input"
        className={isFormula ? 'cell-input is-formula-edit' : 'cell-input'}
        value={props.text}
        spellCheck={false}
        style={{
          fontFamily: props.fontFamily,
          fontSize: `${props.fontPt}pt`,
          color: isFormula ? 'transparent' : props.colors.fg,
          caretColor: props.colors.fg,
          background: 'transparent',
        }}
        onChange={(e) => props.onChange(e.target.value, e.target.selectionStart ?? e.target.value.length)}
        onClick={(e) =>
          props.onChange(props.text, (e.target as HTMLInputElement).selectionStart ?? props.text.length)
        }
        onKeyUp={(e) => {
          const el = e.target as HTMLInputElement;
          if (
            ['ArrowLeft', 'ArrowRight', 'Home', 'End'].includes(e.key) &&
            el.selectionStart !== props.caret
          ) {
            props.onChange(props.text, el.selectionStart ?? props.text.length);
          }
        }}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (shown.length > 0) {
            if (e.key === 'ArrowDown') {
              e.preventDefault();
              setHighlight((h) => Math.min(h + 1, shown.length - 1));
              return;
            }
            if (e.key === 'ArrowUp') {
              e.preventDefault();
              setHighlight((h) => Math.max(h - 1, 0));
              return;
            }
            if ((e.key === 'Tab' || e.key === 'Enter') && accept(highlight)) {
              e.preventDefault();
              return;
            }
          }
          if (e.key === 'Enter') {
            e.preventDefault();
            props.onCommit({ dr: e.shiftKey ? -1 : 1, dc: 0 });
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
          props.onCommit();
        }}
      />
      {shown.length > 0 && (
        <div
          ref={listRef}
          className={`fn-complete${listPlace}`}
          data-testid="fn-complete"
          role="listbox"
          tabIndex={-1}
        >
          {shown.map((m, i) => (
            <div
              key={m.name}
              role="option"
              aria-selected={i === highlight}
              className={i === highlight ? 'fn-item on' : 'fn-item'}
              data-testid={`fn-item-${m.name}`}
              onMouseDown={(e) => {
                e.preventDefault();
                e.stopPropagation();
                accept(i);
              }}
            >
              <b>{m.name}</b>
              <small>{m.hint}</small>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
