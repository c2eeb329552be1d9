// Pivot summary: group the selected table by one column, summarise another,
// preview the result and write it below the data as one edit.
import { useId, useMemo, useState } from 'react';
import { rangeText } from '../grid/selection';
import type { RangeRect } from '../grid/selection';
import type { DocumentStore } from '../shell/store';
import { DialogFrame } from './DialogFrame';

export const SUMMARIES: { label: string; value: string }[] = [
  { label: 'Sum', value: 'sum' },
  { label: 'Count', value: 'count' },
  { label: 'Average', value: 'avg' },
  { label: 'Min', value: 'min' },
  { label: 'Max', value: 'max' },
];

interface PivotJson {
  headers: string[];
  rows: string[][];
  agg: string;
}

export function PivotDialog({
  store,
  range,
  onClose,
}: {
  store: DocumentStore;
  range: RangeRect;
  onClose: () => void;
}) {
  const ids = useId();
  const ref = rangeText(range);
  const fields = useMemo(() => store.query<string[]>({ op: 'pivotFields', range: ref }) ?? [], [store, ref]);
  const [group, setGroup] = useState(0);
  const [value, setValue] = useState(fields.length > 1 ? 1 : 0);
  const [agg, setAgg] = useState('sum');
  const result = useMemo(
    () => store.query<PivotJson>({ op: 'pivotSummary', range: ref, group, value, agg }),
    [store, ref, group, value, agg],
  );
  const insert = () => {
    if (!store.commit({ op: 'insertPivot', range: ref, group, value, agg })) return;
    onClose();
    store.setStatus('Inserted a pivot summary.');
  };
  const select = (
    label: string,
    id: string,
    current: number | string,
    onChange: (v: string) => void,
    options: { label: string; value: string }[],
  ) => (
    <>
      <label htmlFor={`${ids}-${id}`}>{label}</label>
      <select
        id={`${ids}-${id}`}
        data-testid={`pivot-${id}`}
        value={String(current)}
        onChange={(e) => onChange(e.target.value)}
      >
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </>
  );
  const fieldOptions = fields.map((f, i) => ({ label: f, value: String(i) }));
  return (
    <DialogFrame
      titleId="pivot-title"
      className="merge-dialog pivot-dialog"
      testId="pivot-dialog"
      onCancel={onClose}
    >
      <h2 className="unsaved-title pivot-title" id="pivot-title">
        Pivot summary
      </h2>
      <div className="merge-map">
        {select('Group by', 'group', group, (v) => setGroup(Number(v)), fieldOptions)}
        {select('Values', 'value', value, (v) => setValue(Number(v)), fieldOptions)}
        {select('Summary', 'agg', agg, setAgg, SUMMARIES)}
      </div>
      {result && (
        <div className="csv-preview" data-testid="pivot-preview">
          <table>
            <thead>
              <tr>
                {result.headers.map((h, i) => (
                  <th key={i}>{h}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {result.rows.slice(0, 12).map((row, r) => (
                <tr key={r}>
                  {row.map((cell, c) => (
                    <td key={c}>{cell}</td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      <div className="unsaved-actions">
        <button type="button" className="text-btn" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="primary-btn" data-testid="pivot-insert" onClick={insert}>
          Insert below the data
        </button>
      </div>
    </DialogFrame>
  );
}
