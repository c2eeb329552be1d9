// Find & Replace on the current sheet. Enter (without Shift) runs Find next
// wherever the focus is; Escape and a backdrop click close.
import { useEffect, useId, useRef, useState } from 'react';
import { cellKey, selectCell } from '../grid/selection';
import type { DocumentStore } from '../shell/store';
import { DialogFrame } from './DialogFrame';

interface Found {
  ref: string;
  row: number;
  col: number;
}

export function replacedMessage(n: number): string {
  return `Replaced ${n} ${n === 1 ? 'time' : 'times'}`;
}

export function FindDialog({ store, onClose }: { store: DocumentStore; onClose: () => void }) {
  const [find, setFind] = useState('');
  const [replace, setReplace] = useState('');
  const [matchCase, setMatchCase] = useState(false);
  const [status, setStatus] = useState('');
  const findField = useRef<HTMLInputElement>(null);
  const ids = useId();

  const search = (includeStart: boolean): Found | null => {
    if (find === '') return null;
    const { active } = store.current.selection;
    return store.query<Found | null>({
      op: 'findNext',
      ref: cellKey(active.row, active.col),
      find,
      matchCase,
      includeStart,
    });
  };

  const findNext = () => {
    const hit = search(false);
    if (!hit) return setStatus('No matches');
    store.select(selectCell(hit.row, hit.col));
    setStatus(`Found at ${hit.ref}`);
  };

  const replaceOne = () => {
    const hit = search(true);
    if (!hit) return setStatus('No matches');
    store.commit({ op: 'replaceInCell', ref: hit.ref, find, replace, matchCase });
    store.select(selectCell(hit.row, hit.col));
    setStatus(`Replaced at ${hit.ref}`);
  };

  const replaceAll = () => {
    const n = find === '' ? 0 : (store.query<number>({ op: 'replaceAllCount', find, matchCase }) ?? 0);
    if (n > 0) store.commit({ op: 'replaceAll', find, replace, matchCase });
    setStatus(replacedMessage(n));
  };

  const latest = useRef(findNext);
  latest.current = findNext;
  useEffect(() => {
    findField.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Enter' || e.shiftKey || e.isComposing) return;
      e.preventDefault();
      e.stopPropagation();
      latest.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  return (
    <DialogFrame
      titleId="find-title"
      className="merge-dialog find-dialog"
      testId="find-dialog"
      label="Find and replace"
      onCancel={onClose}
    >
      <h2 className="unsaved-title" id="find-title">
        Find &amp; Replace
      </h2>
      <div className="merge-map">
        <label htmlFor={`${ids}-find`}>Find</label>
        <input
          id={`${ids}-find`}
          ref={findField}
          className="prompt-input"
          data-testid="find-text"
          value={find}
          onChange={(e) => setFind(e.target.value)}
        />
        <label htmlFor={`${ids}-replace`}>Replace with</label>
        <input
          id={`${ids}-replace`}
          className="prompt-input"
          data-testid="replace-text"
          value={replace}
          onChange={(e) => setReplace(e.target.value)}
        />
      </div>
      <label className="dialog-check">
        <input
          type="checkbox"
          data-testid="find-match-case"
          checked={matchCase}
          onChange={(e) => setMatchCase(e.target.checked)}
        />
        Match case
      </label>
      <p className="find-status" data-testid="find-status" role="status">
        {status}
      </p>
      <div className="unsaved-actions find-actions">
        <button type="button" className="primary-btn" onClick={findNext}>
          Find next
        </button>
        <button type="button" className="text-btn" onClick={replaceOne}>
          Replace
        </button>
        <button type="button" className="text-btn" onClick={replaceAll}>
          Replace all
        </button>
        <button type="button" className="text-btn" onClick={onClose}>
          Close
        </button>
      </div>
    </DialogFrame>
  );
}
