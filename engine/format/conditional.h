// Conditional-format evaluation: how rules change the displayed style of a
// cell, and the fill comparisons COLORFUNCTION uses.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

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

// The number a rule reads from a value: a finite number, a boolean as 1 or 0,
// numeric text; none for anything else.
std::optional<double> ruleNumber(const Value& v);
// A cellIs rule's test; the formula is compared as literal text.
bool cellIsMatches(const Value& value, const std::optional<std::string>& op,
                   const std::optional<std::string>& formula);
// Packed addresses (packAddr) of the cells a top/bottom rule highlights.
std::set<CellAddr> topRankSet(const Sheet& sheet, const ConditionalRule& rule);
// `style` with the fields present in `dxf` laid over it (border side by side).
CellStyle mergeDifferentialFormat(const CellStyle& style, const StylePatch& dxf);
// The sheet's rules in the order Excel applies them: ascending priority
// (higher precedence first), list order among equal priorities.
std::vector<const ConditionalRule*> rulesByPrecedence(const Sheet& sheet);
// `style` with the differential formats of matching rules, given in
// precedence order: where two set the same field, the first one decides.
CellStyle layerDifferentialFormats(const CellStyle& style, const std::vector<const StylePatch*>& dxfs);

}  // namespace ll
