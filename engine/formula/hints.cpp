/*
 * Holds a fixed table of function names with their signature hints and filters it by what has been
 * typed. allFunctionHints builds the table once as a function-local static and returns it by
 * reference; functionHints trims and upper-cases the prefix and returns either the first eight
 * entries (for an empty prefix) or the matching entries in table order.
 */
#include "engine/formula/hints.h"

#include "engine/model/address.h"

namespace ll {

const std::vector<FunctionHint>& allFunctionHints() {
  // AVG and COLORFUNCTION are deliberately not offered.
  static const std::vector<FunctionHint> hints = {
      {"SUM", "SUM(number1, [number2], …)"},
      {"SUMIF", "SUMIF(range, criteria, [sum_range])"},
      {"AVERAGE", "AVERAGE(number1, [number2], …)"},
      {"COUNT", "COUNT(value1, [value2], …)"},
      {"COUNTA", "COUNTA(value1, [value2], …)"},
      {"COUNTIF", "COUNTIF(range, criteria)"},
      {"MAX", "MAX(number1, [number2], …)"},
      {"MIN", "MIN(number1, [number2], …)"},
      {"IF", "IF(logical_test, value_if_true, [value_if_false])"},
      {"IFERROR", "IFERROR(value, value_if_error)"},
      {"AND", "AND(logical1, [logical2], …)"},
      {"OR", "OR(logical1, [logical2], …)"},
      {"NOT", "NOT(logical)"},
      {"ABS", "ABS(number)"},
      {"ROUND", "ROUND(number, num_digits)"},
      {"LEFT", "LEFT(text, [num_chars])"},
      {"RIGHT", "RIGHT(text, [num_chars])"},
      {"LEN", "LEN(text)"},
      {"FIND", "FIND(find_text, within_text, [start_num])"},
      {"SEARCH", "SEARCH(find_text, within_text, [start_num])"},
      {"CELL", "CELL(info_type, [reference])"},
      {"N", "N(value)"},
      {"T", "T(value)"},
  };
  return hints;
}

std::vector<FunctionHint> functionHints(std::string_view prefix) {
  std::string p = toUpper(trim(prefix));
  const auto& all = allFunctionHints();
  if (p.empty()) return {all.begin(), all.begin() + 8};
  std::vector<FunctionHint> out;
  for (const auto& h : all)
    if (h.name.compare(0, p.size(), p) == 0) out.push_back(h);
  return out;
}

}  // namespace ll
