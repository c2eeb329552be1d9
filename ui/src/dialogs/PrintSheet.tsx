// The sheet as it is printed: every cell of the used area from A1 with its
// row and column headers, laid out at the sheet's column widths and row
// heights and scaled by the page setup's factor. Hidden on screen; the
// print style shows it alone.
import { useEffect } from 'react';
import type { StyleJson, WindowCell } from '../engine/document';
import { cellKey } from '../grid/selection';

export interface PrintJob {
  id: number;
  size: string;
  orientation: string;
  fit: string;
  printGridlines: boolean;
  scale: number;
  colWidths: number[]; // pixels, column 1 first
  rowHeights: number[]; // pixels, row 1 first
  cells: WindowCell[];
  styles: StyleJson[];
}

function letters(col: number): string {
  return cellKey(1, col).replace(/\d+$/, '');
}

// Marks the document for the print style: fit mode, gridlines, the factor
// and the page, and the page rule the printer takes the paper from.
export function markDocumentForPrint(job: PrintJob, root: HTMLElement = document.documentElement): void {
  root.dataset.printFit = job.fit;
  root.dataset.printGrid = job.printGridlines ? '1' : '0';
  root.style.setProperty('--print-scale', String(job.scale));
  root.style.setProperty('--print-page', `${job.size} ${job.orientation}`);
  let rule = document.getElementById('print-page-rule');
  if (!rule) {
    rule = document.createElement('style');
    rule.id = 'print-page-rule';
    document.head.appendChild(rule);
  }
  const size = job.size === 'a4' ? 'A4' : job.size;
  rule.textContent = `@page { size: ${size} ${job.orientation}; margin: 0.5in; }`;
}

export function PrintSheet({ job, onReady }: { job: PrintJob; onReady: (job: PrintJob) => void }) {
  useEffect(() => {
    markDocumentForPrint(job);
    // Printing starts on the next frame, once the sheet is laid out.
    const frame = requestAnimationFrame(() => onReady(job));
    return () => cancelAnimationFrame(frame);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [job.id]);
  const byRow = new Map<number, Map<number, WindowCell>>();
  for (const c of job.cells) {
    if (!byRow.has(c.r)) byRow.set(c.r, new Map());
    byRow.get(c.r)!.set(c.c, c);
  }
  const width = 46 + job.colWidths.reduce((a, b) => a + b, 0);
  return (
    <div className="print-sheet" data-testid="print-sheet" aria-hidden="true">
      <table className="print-grid" style={{ width }}>
        <colgroup>
          <col style={{ width: 46 }} />
          {job.colWidths.map((w, i) => (
            <col key={i} style={{ width: w }} />
          ))}
        </colgroup>
        <thead>
          <tr style={{ height: 24 }}>
            <th className="print-corner" />
            {job.colWidths.map((w, i) => (
              <th key={i} className="print-col-head" style={w === 0 ? { display: 'none' } : undefined}>
                {letters(i + 1)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {job.rowHeights.map((h, r) => (
            <tr key={r} style={{ height: h, display: h === 0 ? 'none' : undefined }}>
              <th className="print-row-head">{r + 1}</th>
              {job.colWidths.map((w, c) => {
                const cell = byRow.get(r + 1)?.get(c + 1);
                const st = cell ? job.styles[cell.s] : undefined;
                return (
                  <td
                    key={c}
                    className="print-cell"
                    style={{
                      display: w === 0 ? 'none' : undefined,
                      fontWeight: st?.bold ? 700 : undefined,
                      fontStyle: st?.italic ? 'italic' : undefined,
                      textAlign:
                        st && ['left', 'center', 'right'].includes(st.hAlign)
                          ? (st.hAlign as 'left' | 'center' | 'right')
                          : typeof cell?.v === 'number'
                            ? 'right'
                            : undefined,
                      background: st?.fill ?? undefined,
                      color: st?.fontColor && st.fontColor !== '#000000' ? st.fontColor : undefined,
                    }}
                  >
                    {cell?.t ?? ''}
                  </td>
                );
              })}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
