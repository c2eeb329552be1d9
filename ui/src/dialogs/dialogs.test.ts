import { describe, expect, it } from 'vitest';
import { linkStatusText } from './EditLinksDialog';
import { replacedMessage } from './FindDialog';
import { markDocumentForPrint } from './PrintSheet';
import type { PrintJob } from './PrintSheet';
import { TIPS, TIPS_SEEN_KEY, markTipsSeen, tipsSeen } from './TipsDialog';
import { isCsvPath, linksUpdatedStatus } from '../shell/store';

describe('dialog texts', () => {
  it.each([
    [0, 'Replaced 0 times'],
    [1, 'Replaced 1 time'],
    [2, 'Replaced 2 times'],
  ])('replace all of %i cells reads %j', (n, text) => {
    expect(replacedMessage(n)).toBe(text);
  });

  it.each([
    [0, 'Links updated.'],
    [1, 'Updated links; 1 file could not be found.'],
    [3, 'Updated links; 3 files could not be found.'],
  ])('updating links with %i missing reads %j', (n, text) => {
    expect(linksUpdatedStatus(n)).toBe(text);
  });

  it.each([
    ['ok', 'OK'],
    ['missing', 'Not found'],
    ['error', 'Error'],
    ['stale', 'Needs update'],
    ['unknown', 'Unknown'],
    ['', 'Unknown'],
  ])('link status %j shows %j', (status, text) => {
    expect(linkStatusText(status)).toBe(text);
  });

  it.each([
    ['/a/b.csv', true],
    ['/a/b.TSV', true],
    ['/a/b.txt', true],
    ['/a/b.xlsx', false],
    ['/a/csv', false],
  ])('%j is a CSV path: %s', (path, csv) => {
    expect(isCsvPath(path)).toBe(csv);
  });
});

describe('tips', () => {
  it('has four tips, the first about templates and the last about printing', () => {
    expect(TIPS.map((t) => t.title)).toEqual([
      'Start from a recruiter template',
      'Charts and summaries',
      'Import a CSV and add dropdowns',
      'Print to fit the page',
    ]);
  });

  it('remembers being seen, and an unusable store counts as not seen', () => {
    const map = new Map<string, string>();
    const storage = {
      getItem: (k: string) => map.get(k) ?? null,
      setItem: (k: string, v: string) => void map.set(k, v),
    };
    expect(tipsSeen(storage)).toBe(false);
    markTipsSeen(storage);
    expect(map.get(TIPS_SEEN_KEY)).toBe('1');
    expect(tipsSeen(storage)).toBe(true);
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('full');
      },
    };
    expect(tipsSeen(broken)).toBe(false);
    expect(() => markTipsSeen(broken)).not.toThrow();
  });
});

describe('print marks', () => {
  it('marks the document with the fit, the gridlines, the factor and the page', () => {
    const job: PrintJob = {
      id: 1,
      size: 'a4',
      orientation: 'landscape',
      fit: 'width',
      printGridlines: false,
      scale: 0.5,
      colWidths: [64],
      rowHeights: [20],
      cells: [],
      styles: [],
    };
    const root = document.createElement('html');
    markDocumentForPrint(job, root);
    expect(root.dataset.printFit).toBe('width');
    expect(root.dataset.printGrid).toBe('0');
    expect(root.style.getPropertyValue('--print-scale')).toBe('0.5');
    expect(root.style.getPropertyValue('--print-page')).toBe('a4 landscape');
    expect(document.getElementById('print-page-rule')?.textContent).toBe(
      '@page { size: A4 landscape; margin: 0.5in; }',
    );
  });
});
