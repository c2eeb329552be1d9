// Writing rows of texts into a sheet (a paste from another program).
#pragma once

#include "engine/model/text_grid.h"
#include "engine/model/workbook.h"

namespace ll {

// Writes text (r, c) of the grid to (row + r, col + c) through
// setCellFromText, keeping the cells' styles, and grows the view extent to
// cover what it wrote. Returns the number of cells written.
size_t pasteGrid(Sheet& sheet, const TextGrid& rows, int row, int col);

}  // namespace ll
