// The style a cell shows (its stored style with the conditional formats that
// apply laid over it), and patching cells from that style.
#pragma once

#include <vector>

#include "engine/model/workbook.h"

namespace ll {

CellStyle styleOfCell(const Workbook& wb, const Sheet& sheet, int row, int col);

// For each row and column in the given order: the displayed style with the
// patch laid over it (the conditional overrides in force become part of the
// stored style), interned and set on the cell, which is marked dirty. With
// replaceBorder the patch's border replaces the cell's border as a whole.
void applyStylePatch(Workbook& wb, Sheet& sheet, const std::vector<int>& rows, const std::vector<int>& cols,
                     const StylePatch& patch, bool replaceBorder = false);

}  // namespace ll
