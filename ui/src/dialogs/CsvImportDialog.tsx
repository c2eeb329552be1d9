// Import CSV: read a text file, pick the delimiter (detected first), preview
// the first records and write every field into the sheet from the active
// cell as one edit.
import { useId, useMemo, useState } from 'react';
import type { DocumentStore } from '../shell/store';
import { DialogFrame } from './DialogFrame';

export const CSV_ACCEPT = '.csv,text/csv,text/plain,text/tab-separated-values';

export const DELIMITERS: { label: string; value: string }[] = [
  { label: 'Comma', value: ',' },
  { label: 'Tab', value: '\t' },
  { label: 'Semicolon', value: ';' },
  { label: 'Pipe', value: '|' },
];

interface Parsed {
  delimiter: string;
  records: string[][];
  count: number;
}

export function CsvImportDialog({
  store,
  initial,
  onClose,
}: {
  store: DocumentStore;
  initial?: { name: string; text: string };
  onClose: () => void;
}) {
  const ids = useId();
  const [file, setFile] = useState<{ name: string; text: string } | null>(initial ?? null);
  const [delimiter, setDelimiter] = useState<string | null>(null);
  const [header, setHeader] = useState(true);
  const [error, setError] = useState('');
  const parsed = useMemo(() => {
    if (!file) return null;
    const op: Record<string, unknown> = { op: 'parseCsv', text: file.text, limit: 6 };
    if (delimiter !== null) op.delimiter = delimiter;
    return store.query<Parsed>(op as { op: string });
  }, [file, delimiter, store]);
  const { active } = store.current.selection;

  const choose = async (f: File | undefined) => {
    if (!f) return;
    setError('');
    try {
      const text = await f.text();
      setDelimiter(null);
      setFile({ name: f.name, text });
    } catch (e) {
      setFile(null);
      setError(e instanceof Error && e.message ? e.message : 'Could not read that CSV.');
    }
  };

  const width = parsed ? Math.max(0, ...parsed.records.map((r) => r.length)) : 0;
  return (
    <DialogFrame
      titleId="csv-title"
      className="unsaved-dialog merge-dialog csv-dialog"
      testId="csv-dialog"
      onCancel={onClose}
    >
      <h2 className="unsaved-title csv-title" id="csv-title">
        Import CSV
      </h2>
      <div className="merge-map">
        <label htmlFor={`${ids}-file`}>CSV file</label>
        <input
          id={`${ids}-file`}
          type="file"
          accept={CSV_ACCEPT}
          data-testid="csv-file"
          onChange={(e) => void choose(e.target.files?.[0])}
        />
        {parsed && (
          <>
            <label htmlFor={`${ids}-delimiter`}>Delimiter</label>
            <select
              id={`${ids}-delimiter`}
              data-testid="csv-delimiter"
              value={parsed.delimiter}
              onChange={(e) => setDelimiter(e.target.value)}
            >
              {DELIMITERS.map((d) => (
                <option key={d.label} value={d.value}>
                  {d.label}
                </option>
              ))}
            </select>
          </>
        )}
      </div>
      {file && !initial && <p className="csv-file-name">{file.name}</p>}
      {error && (
        <p className="dialog-error" role="alert" data-testid="csv-error">
          {error}
        </p>
      )}
      {parsed && (
        <>
          <label className="dialog-check">
            <input
              type="checkbox"
              data-testid="csv-header"
              checked={header}
              onChange={(e) => setHeader(e.target.checked)}
            />
            First row is a header
          </label>
          <p className="csv-start" data-testid="csv-start">
            {`Starting at row ${active.row}, column ${active.col}. First rows:`}
          </p>
          <div className="csv-preview" data-testid="csv-preview">
            <table>
              <tbody>
                {parsed.records.map((record, r) => (
                  <tr key={r} className={r === 0 && header ? 'csv-header-row' : undefined}>
                    {Array.from({ length: width }, (_, c) =>
                      r === 0 && header ? (
                        <th key={c}>{record[c] ?? ''}</th>
                      ) : (
                        <td key={c}>{record[c] ?? ''}</td>
                      ),
                    )}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </>
      )}
      <div className="unsaved-actions">
        <button type="button" className="text-btn" onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="primary-btn"
          data-testid="csv-import"
          disabled={!parsed || !file}
          onClick={() => {
            if (file && parsed) store.importCsv(file.text, parsed.delimiter);
          }}
        >
          Import
        </button>
      </div>
    </DialogFrame>
  );
}
