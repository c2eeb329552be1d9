// Copy, cut and paste inside the application: the internal clipboard of
// copied cell records, the text it puts on the system clipboard, and the
// plain and special pastes.
#pragma once

#include <string>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

// Copied cell records row by row; a position without a record holds a
// placeholder with its address, no value and style 0.
struct CellClipboard {
  std::vector<std::vector<Cell>> cells;
  bool cut = false;
};

struct CopyResult {
  CellClipboard clipboard;
  std::string text;  // rows joined by "\n", cells by "\t", each as its value text
};

// Captures the rectangle. Copy only reads: for a cut the caller clears the
// rectangle's contents afterwards (clearCells with "contents") as its edit.
CopyResult copySelection(const Sheet& sheet, RangeRect rect, bool cut);

// Writes each captured cell at the same offset from (row, col) through
// setCellFromText with its style; formula text is not adjusted. Grows the
// view extent to cover what it wrote.
void pasteClipboard(Sheet& sheet, int row, int col, const CellClipboard& clipboard);

// Paste special: mode "values", "formats", "formulas" or "transpose" (any
// other mode takes everything, as "transpose" does, without transposing).
void pasteSpecial(Sheet& sheet, int row, int col, const std::vector<std::vector<Cell>>& cells,
                  const std::string& mode);

}  // namespace ll
