// Criteria of SUMIF and COUNTIF: "5", ">10", "<>", "a*", "<=m" ...
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/model/value.h"

namespace ll {

struct Criterion {
  std::string op = "=";  // = <> < > <= >=
  std::string raw;        // the text compared against
  std::optional<double> number;
  std::optional<std::string> wildcard;  // the pattern, when the text has * or ?
  bool matchNone = false;               // read from an empty cell: nothing matches
};

// Throws the error of an error value.
Criterion parseCriterion(const Value& v);
bool matchesCriterion(const Value& v, const Criterion& c);
// "*" any run (none included), "?" one character, everything else itself
// ignoring case; the whole text must match; neither wildcard crosses a line break.
bool wildcardMatch(std::string_view pattern, std::string_view text);

}  // namespace ll
