// Cell utilities behind editing commands: the content bounding box,
// clearing, AutoSum and automatic column width and row height.
#pragma once

#include <string>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

// The bounding box of every cell with content together with (row, col),
// clamped to the sheet's view extent.
RangeRect contentBounds(const Sheet& sheet, int row, int col);

// mode "contents" removes formulas and values, "formats" resets the style
// to 0, "all" does both. Only existing records are touched; they are kept.
void clearCells(Sheet& sheet, const std::vector<int>& rows, const std::vector<int>& cols, const std::string& mode);
void clearCells(Sheet& sheet, RangeRect rect, const std::string& mode);

// "=SUM(...)" over the numbers above the cell, else to its left, else "=SUM()".
std::string autoSumFormula(const Sheet& sheet, int row, int col);

// Width of the longest displayed text in the column + 1, at least 8 and at
// most 60 characters.
void autofitColumn(const Workbook& wb, Sheet& sheet, int col);
// The row back to the sheet's default height.
void autofitRow(Sheet& sheet, int row);

}  // namespace ll
