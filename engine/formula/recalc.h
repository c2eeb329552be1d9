// Full recalculation: every formula of the workbook in one pass, on demand
// in dependency order, with a report of how many computed values agree with
// the values the file had stored.
#pragma once

#include <string>
#include <string_view>

#include "engine/model/workbook.h"
#include "engine/session/session.h"

namespace ll {

// Recalculates every formula and stores the report in `match`.
MatchReport recalculate(Workbook& wb);
// Whether a computed value agrees with the stored one (with a small
// tolerance for numbers, and the loose equalities files need).
bool valuesMatch(const Value& computed, const Value& stored);
// The report bucket of a formula: its leading function, a notable function
// inside it, "FUNC", "ARITH" or "REF".
std::string functionBucket(std::string_view formula);

// {"total", "matched", "mismatched", "errors", "skipped",
//  "byFunction": {NAME: {"total", "matched"}}, "percent"}
json matchReportToJson(const MatchReport& r);

}  // namespace ll
