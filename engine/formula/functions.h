// The function library: the fixed set of names a "call" node may use, and
// the argument access they share. Each function evaluates its own arguments,
// which is how SUM reads a whole range while operators see single values.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/formula/evaluator.h"

namespace ll {

using FunctionArgs = std::vector<NodePtr>;
using FunctionImpl = Value (*)(const FunctionArgs& args, EvalContext& ctx);

// Dispatches by upper-case name; an unknown name fails with "#NAME?".
Value callFunction(const std::string& name, const FunctionArgs& args, EvalContext& ctx);
bool isKnownFunction(const std::string& name);

// ---- argument access ----

// A rectangle named by an argument: ordered corners, its sheet and workbook.
struct ArgRect {
  RangeRect rect;
  std::string sheet;
  std::optional<ExternalBookRef> external;
};
struct ArgCell {
  std::string sheet;
  int row = 0, col = 0;
  std::optional<ExternalBookRef> external;
};

// "range" → its rectangle; "ref" → one cell; anything else none.
std::optional<ArgRect> argRect(const FormulaNode& node, const EvalContext& ctx);
// "ref" → its cell; "range" → its first corner as written; anything else none.
std::optional<ArgCell> argCell(const FormulaNode& node, const EvalContext& ctx);

// Visits the values of an argument: every cell of a range row by row, the
// one cell of a ref, or the value of any other expression. Range positions
// without a cell are not visited one by one; their number is added to
// `*emptyCount` when given (they read as empty).
void forEachArgValue(const FormulaNode& node, EvalContext& ctx, const std::function<void(const Value&)>& visit,
                     double* emptyCount = nullptr);

// Calls f(row, col, value) for the occupied positions of a rectangle on a
// sheet of this or a linked workbook; throws "#REF!" when the sheet is missing.
void forEachOccupiedValue(EvalContext& ctx, const ArgRect& r, const std::function<void(int, int, const Value&)>& f);

// The scalar value of argument i; "#VALUE!" when absent.
Value argValue(const FunctionArgs& args, size_t i, EvalContext& ctx);
bool hasArg(const FunctionArgs& args, size_t i);

}  // namespace ll
