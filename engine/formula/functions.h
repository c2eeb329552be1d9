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

// Dispatches by upper-case name; an unknown name fails with "#NAME?" (a cell
// read from a file with such a name keeps its stored value: see finish()).
Value callFunction(const std::string& name, const FunctionArgs& args, EvalContext& ctx);
bool isKnownFunction(const std::string& name);

// Functions that can give a reference (OFFSET, INDEX, INDIRECT, CHOOSE):
// the rectangles, or none when this call gives a value instead.
using RefFunctionImpl = std::optional<std::vector<ArgRect>> (*)(const FunctionArgs& args, EvalContext& ctx);
RefFunctionImpl referenceFunction(const std::string& name);
// Functions whose result is an array (TRANSPOSE, MMULT, ...), or that read
// arrays their own way in an array formula (IF over an array condition).
using ArrayFunctionImpl = Matrix (*)(const FunctionArgs& args, EvalContext& ctx);
ArrayFunctionImpl arrayFunction(const std::string& name);
// Whether a function of single values applies element by element to arrays
// given in its arguments (ABS(A1:A3) in an array formula).
bool isElementwise(const std::string& name);
// Whether a function's value may change without any input changing (TODAY,
// RAND, OFFSET, INDIRECT).
bool isVolatileFunction(const std::string& name);

// ---- argument access ----

struct ArgCell {
  std::string sheet;
  int row = 0, col = 0;
  std::optional<ExternalBookRef> external;
};

// The first rectangle of a reference argument (a cell, a range, a name, a
// table part, OFFSET(...)); anything else none.
std::optional<ArgRect> argRect(const FormulaNode& node, const EvalContext& ctx);
// Every rectangle of a reference argument (several for Sheet1:Sheet3!A1
// and unions); none when it is not a reference.
std::optional<std::vector<ArgRect>> argAreas(const FormulaNode& node, const EvalContext& ctx);
// "ref" → its cell; "range" → its first corner as written; anything else none.
std::optional<ArgCell> argCell(const FormulaNode& node, const EvalContext& ctx);

// Visits the values of an argument: every cell of a range row by row, the
// one cell of a ref, or the value of any other expression. Range positions
// without a cell are not visited one by one; their number is added to
// `*emptyCount` when given (they read as empty).
void forEachArgValue(const FormulaNode& node, EvalContext& ctx, const std::function<void(const Value&)>& visit,
                     double* emptyCount = nullptr);
// The same, telling whether each value came from a reference or an array
// (where SUM and its kind skip texts and booleans) or was given directly.
void forEachArgItem(const FormulaNode& node, EvalContext& ctx,
                    const std::function<void(const Value&, bool fromRange)>& visit, double* emptyCount = nullptr);
// An argument as an array: a reference's values, an array constant, or an
// array computed element by element.
Matrix argMatrix(const FunctionArgs& args, size_t i, EvalContext& ctx);

// Calls f(row, col, value) for the occupied positions of a rectangle on a
// sheet of this or a linked workbook; throws "#REF!" when the sheet is missing.
void forEachOccupiedValue(EvalContext& ctx, const ArgRect& r, const std::function<void(int, int, const Value&)>& f);

// The scalar value of argument i; "#VALUE!" when absent.
Value argValue(const FunctionArgs& args, size_t i, EvalContext& ctx);
bool hasArg(const FunctionArgs& args, size_t i);

}  // namespace ll
