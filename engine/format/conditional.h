// Conditional-format evaluation: how rules change the displayed style of a
// cell, and the fill comparisons COLORFUNCTION uses.
#pragma once

#include <optional>
#include <string>

#include "engine/model/workbook.h"

namespace ll {

// The displayed style of one position: `baseStyle` with every applying rule of
// the sheet laid over it (value = the cell's value, empty without a cell).
CellStyle applyConditionalFormats(const Sheet& sheet, int row, int col, const Value& value,
                                  const CellStyle& baseStyle);
// The displayed fill of a position (cell style, else column style, else 0,
// with conditional formats); none when there is no fill.
std::optional<std::string> effectiveFill(const Workbook& wb, const Sheet& sheet, int row, int col);
// Both none, or both colours with R, G and B each within `tolerance`.
bool colorsClose(const std::optional<std::string>& a, const std::optional<std::string>& b, int tolerance = 8);

}  // namespace ll
