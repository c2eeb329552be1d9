// The one-line hints the formula editor offers while a function name is typed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ll {

struct FunctionHint {
  std::string name;
  std::string hint;
  bool operator==(const FunctionHint&) const = default;
};

// Every hint, in the order they are offered.
const std::vector<FunctionHint>& allFunctionHints();
// Trimmed, upper-cased prefix: empty gives the first 8 hints (SUM to MIN);
// otherwise every hint whose name starts with it, in table order.
std::vector<FunctionHint> functionHints(std::string_view prefix);

}  // namespace ll
