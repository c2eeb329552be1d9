// A sheet layout answer for tests: one sheet, no sizes, merges or panes.
import type { SheetLayoutJson } from './document';

export function sheetLayout(over: Partial<SheetLayoutJson> = {}): SheetLayoutJson {
  return {
    workbook: 'Book.xlsx',
    dirty: false,
    sourcePath: null,
    activeIndex: 0,
    sheets: [{ name: 'Sheet1', tabColor: null }],
    canUndo: false,
    canRedo: false,
    match: null,
    externalLinks: 0,
    theme: { dk1: '#000000', lt1: '#FFFFFF' },
    sheet: 'Sheet1',
    viewMaxRow: 30,
    viewMaxCol: 8,
    defaultColWidth: 8.43,
    defaultRowHeight: 15,
    cols: [],
    rows: [],
    merges: [],
    freezeRow: 0,
    freezeCol: 0,
    showGridLines: true,
    zoom: 100,
    validations: [],
    ...over,
  };
}
