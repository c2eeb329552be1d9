/*
 * Turns the JSON arguments of a session command into checked values. Each accessor looks a field
 * up through arg, which throws CommandError when it is missing, then checks its type and range and
 * throws CommandError naming the argument otherwise. Rows, columns, cells and ranges must lie on
 * the 1-based grid up to kMaxRows by kMaxCols; columns come as letters or numbers, rows only as
 * numbers. A sheet is chosen by name or position, or by the active index when the argument is
 * absent or null.
 */
#include "engine/session/commands/args.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace ll {

namespace {

bool inGrid(long long row, long long col) {
  // Both bounds are inclusive and 1-based; taking long long lets values read from JSON be checked
  // before they are narrowed to int.
  return row >= 1 && row <= kMaxRows && col >= 1 && col <= kMaxCols;
}

// A column as letters or a 1-based number; 0 when it is neither or off the grid.
int columnOf(const json& v) {
  if (v.is_string()) {
    try {
      // Bad letters throw AddressError, which is turned into the same 0 as an off-grid column.
      int c = lettersToCol(v.get<std::string>());
      return inGrid(1, c) ? c : 0;
    } catch (const AddressError&) {
      return 0;
    }
  }
  if (v.is_number_integer()) {
    // Read as long long so a value beyond int range is rejected instead of wrapping.
    auto c = v.get<long long>();
    return inGrid(1, c) ? static_cast<int>(c) : 0;
  }
  return 0;
}

int rowOf(const json& v) {
  // Rows are only accepted as JSON integers; a string such as "5" gives 0.
  if (v.is_number_integer()) {
    auto r = v.get<long long>();
    return inGrid(r, 1) ? static_cast<int>(r) : 0;
  }
  return 0;
}

}  // namespace

bool has(const json& args, const char* name) {
  // A null value counts as absent here, while arg still returns it.
  return args.is_object() && args.contains(name) && !args[name].is_null();
}

const json& arg(const json& args, const char* name) {
  // Only a missing field or a non-object throws; a null value is returned to the caller.
  if (!args.is_object() || !args.contains(name))
    throw CommandError(std::string("missing argument `") + name + "`");
  return args[name];
}

std::string argString(const json& args, const char* name) {
  const json& v = arg(args, name);
  if (!v.is_string()) throw CommandError(std::string("argument `") + name + "` must be a string");
  return v.get<std::string>();
}

std::optional<std::string> argOptionalString(const json& args, const char* name) {
  const json& v = arg(args, name);
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) throw CommandError(std::string("argument `") + name + "` must be a string or null");
  return v.get<std::string>();
}

int argInt(const json& args, const char* name) {
  const json& v = arg(args, name);
  // Floats with no fractional part are accepted too: 3.0 gives 3, while 3.5 or infinity fall
  // through to the error.
  if (v.is_number_integer()) {
    auto i = v.get<long long>();
    if (i >= INT32_MIN && i <= INT32_MAX) return static_cast<int>(i);
  } else if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) <= INT32_MAX) return static_cast<int>(d);
  }
  throw CommandError(std::string("argument `") + name + "` must be an integer");
}

double argNumber(const json& args, const char* name) {
  const json& v = arg(args, name);
  if (!v.is_number()) throw CommandError(std::string("argument `") + name + "` must be a number");
  double d = v.get<double>();
  if (!std::isfinite(d)) throw CommandError(std::string("argument `") + name + "` must be a finite number");
  return d;
}

bool argBool(const json& args, const char* name, std::optional<bool> def) {
  // The default applies when the field is missing or null; with no default, a missing field throws
  // in arg and a null fails the boolean check.
  if (def && (!args.is_object() || !args.contains(name) || args[name].is_null())) return *def;
  const json& v = arg(args, name);
  if (!v.is_boolean()) throw CommandError(std::string("argument `") + name + "` must be true or false");
  return v.get<bool>();
}

const json& argArray(const json& args, const char* name) {
  const json& v = arg(args, name);
  if (!v.is_array()) throw CommandError(std::string("argument `") + name + "` must be a list");
  return v;
}

std::vector<double> argNumberList(const json& args, const char* name) {
  std::vector<double> out;
  for (const json& x : argArray(args, name)) {
    if (!x.is_number() || !std::isfinite(x.get<double>()))
      throw CommandError(std::string("argument `") + name + "` must hold numbers");
    out.push_back(x.get<double>());
  }
  return out;
}

size_t argSheetIndex(const Workbook& wb, const json& args) {
  if (!has(args, "sheet")) {
    if (wb.sheets.empty()) throw CommandError("the workbook has no sheets");
    int a = wb.activeIndex;
    // The active index is clamped into range: with three sheets, 5 gives 2 and -1 gives 0.
    return static_cast<size_t>(std::clamp(a, 0, static_cast<int>(wb.sheets.size()) - 1));
  }
  const json& s = args["sheet"];
  if (s.is_string()) {
    auto it = wb.sheetByName.find(s.get<std::string>());
    // The index from the name map is also checked against the sheet count, so a stale entry
    // reports no such sheet.
    if (it == wb.sheetByName.end() || it->second >= wb.sheets.size())
      throw CommandError("no sheet named " + s.get<std::string>());
    return it->second;
  }
  if (s.is_number_integer()) {
    auto i = s.get<long long>();
    // Negative positions are rejected before the unsigned cast, which would otherwise make them
    // huge.
    if (i < 0 || static_cast<unsigned long long>(i) >= wb.sheets.size())
      throw CommandError("no sheet at position " + std::to_string(i));
    return static_cast<size_t>(i);
  }
  throw CommandError("argument `sheet` must be a sheet name or position");
}

Sheet& argSheet(Workbook& wb, const json& args) { return wb.sheets[argSheetIndex(wb, args)]; }
const Sheet& argSheet(const Workbook& wb, const json& args) { return wb.sheets[argSheetIndex(wb, args)]; }

RangeRect argRange(const json& args, const char* name) {
  std::string text = argString(args, name);
  // Uppercased first, so "a1:b4" is accepted; both corners must be on the grid.
  auto r = parseRangeText(toUpper(text));
  if (!r || !inGrid(r->r1, r->c1) || !inGrid(r->r2, r->c2)) throw CommandError("not a range: " + text);
  return *r;
}

std::pair<int, int> argCell(const json& args, const char* name) {
  std::string text = argString(args, name);
  auto r = tryParseA1(text);
  if (!r || !inGrid(r->row, r->col)) throw CommandError("not a cell reference: " + text);
  return {r->row, r->col};
}

std::vector<RangeRect> argRangeList(const json& args, const char* name) {
  std::vector<RangeRect> out;
  for (const json& v : argArray(args, name)) {
    // A non-string entry becomes nullopt and fails with its JSON text in the message.
    auto r = v.is_string() ? parseRangeText(toUpper(v.get<std::string>())) : std::nullopt;
    if (!r || !inGrid(r->r1, r->c1) || !inGrid(r->r2, r->c2)) throw CommandError("not a range: " + v.dump());
    out.push_back(*r);
  }
  return out;
}

int argRow(const json& args, const char* name) {
  const json& v = arg(args, name);
  int r = rowOf(v);
  if (r == 0) throw CommandError(std::string("argument `") + name + "` must be a row number: " + v.dump());
  return r;
}

int argColumn(const json& args, const char* name) {
  const json& v = arg(args, name);
  int c = columnOf(v);
  if (c == 0)
    throw CommandError(std::string("argument `") + name + "` must be a column letter or number: " + v.dump());
  return c;
}

std::vector<int> argRowList(const json& args, const char* name) {
  std::vector<int> out;
  for (const json& v : argArray(args, name)) {
    int r = rowOf(v);
    if (r == 0) throw CommandError(std::string("argument `") + name + "` must hold row numbers: " + v.dump());
    out.push_back(r);
  }
  return out;
}

std::vector<int> argColumnList(const json& args, const char* name) {
  std::vector<int> out;
  for (const json& v : argArray(args, name)) {
    int c = columnOf(v);
    if (c == 0)
      throw CommandError(std::string("argument `") + name +
                         "` must hold column letters or numbers: " + v.dump());
    out.push_back(c);
  }
  return out;
}

void checkFits(int row, int col, size_t rows, size_t cols) {
  // Summed in long long so large counts cannot overflow int; row 1 with rows equal to kMaxRows
  // fits exactly, and zero rows or columns always pass.
  if (row + static_cast<long long>(rows) - 1 > kMaxRows || col + static_cast<long long>(cols) - 1 > kMaxCols)
    throw CommandError("the pasted cells do not fit on the sheet");
}

}  // namespace ll
