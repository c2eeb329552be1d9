/*
 * Writes a grid of texts cell by cell starting at (row, col), keeping track of the largest row and
 * column written. Rows may have different lengths.
 */
#include "engine/edit/paste_grid.h"

#include <algorithm>

namespace ll {

size_t pasteGrid(Sheet& sheet, const TextGrid& rows, int row, int col) {
  size_t written = 0;
  int maxRow = 0, maxCol = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      int rr = row + static_cast<int>(r), cc = col + static_cast<int>(c);
      setCellFromText(sheet, rr, cc, rows[r][c]);
      maxRow = std::max(maxRow, rr);
      maxCol = std::max(maxCol, cc);
      ++written;
    }
  }
  // An empty grid leaves the view extent untouched. Otherwise the extent only ever grows.
  if (written > 0) {
    sheet.viewMaxRow = std::max(sheet.viewMaxRow, maxRow);
    sheet.viewMaxCol = std::max(sheet.viewMaxCol, maxCol);
  }
  return written;
}

}  // namespace ll
