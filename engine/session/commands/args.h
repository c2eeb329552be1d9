// Reading a command's named arguments. Every reader throws CommandError with
// a one-line message naming the argument ("missing argument `x`", "argument
// `x` must be ...") so that every bad argument is refused the same way.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/session/session.h"

namespace ll {

// Whether the argument is present and not null.
bool has(const json& args, const char* name);
const json& arg(const json& args, const char* name);
std::string argString(const json& args, const char* name);
// A string, or null for none.
std::optional<std::string> argOptionalString(const json& args, const char* name);
int argInt(const json& args, const char* name);
double argNumber(const json& args, const char* name);
bool argBool(const json& args, const char* name, std::optional<bool> def = std::nullopt);
const json& argArray(const json& args, const char* name);
std::vector<double> argNumberList(const json& args, const char* name);

// The sheet named by args["sheet"] (a name, or a position when a number);
// the active sheet when absent.
Sheet& argSheet(Workbook& wb, const json& args);
const Sheet& argSheet(const Workbook& wb, const json& args);
size_t argSheetIndex(const Workbook& wb, const json& args);
RangeRect argRange(const json& args, const char* name);           // "A1:C9" or "B2", inside the grid
std::pair<int, int> argCell(const json& args, const char* name);  // "B2", inside the grid
std::vector<RangeRect> argRangeList(const json& args, const char* name);
// A row number, and a column as letters ("C") or a 1-based number, inside
// the grid; the list forms take a list of them.
int argRow(const json& args, const char* name);
int argColumn(const json& args, const char* name);
std::vector<int> argRowList(const json& args, const char* name);
std::vector<int> argColumnList(const json& args, const char* name);

// Writing `rows` by `cols` cells from (row, col) must stay inside the grid;
// throws CommandError otherwise.
void checkFits(int row, int col, size_t rows, size_t cols);

}  // namespace ll
