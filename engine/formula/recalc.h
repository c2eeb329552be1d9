// Full recalculation: every formula of the workbook in one pass, on demand
// in dependency order, with a report of how many computed values agree with
// the values the file had stored.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model/workbook.h"

namespace ll {

// Recalculates every formula and stores the report in `match`.
MatchReport recalculate(Workbook& wb);
// The same, told where each sheet's formulas are (one list per sheet, as a
// file reader noted them) instead of looking through every cell. A list may
// be out of order or name a cell twice, or a cell that no longer has a
// formula; it must name every cell that has one.
using FormulaCells = std::vector<std::vector<std::pair<int, int>>>;
MatchReport recalculate(Workbook& wb, FormulaCells formulaCells);
// Whether a computed value agrees with the stored one (with a small
// tolerance for numbers, and the loose equalities files need).
bool valuesMatch(const Value& computed, const Value& stored);
// The cell-info note of a formula cell that shows the value its file stored
// because it calls a function the library lacks:
// "not recalculated: NAME is not supported"; empty for every other cell.
std::string notRecalculatedNote(const Cell& cell);
// The report bucket of a formula: its leading function, a notable function
// inside it, "FUNC", "ARITH" or "REF".
std::string functionBucket(std::string_view formula);

}  // namespace ll
