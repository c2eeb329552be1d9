// Text functions; lengths and positions count UTF-16 code units.
#include <cmath>

#include "engine/formula/collation.h"
#include "engine/formula/functions_impl.h"
#include "engine/formula/unicode.h"

namespace ll::fn {

namespace {

// The character count of LEFT and RIGHT: 1 when absent or not a number.
size_t countArg(const FunctionArgs& args, EvalContext& ctx) {
  if (!hasArg(args, 1)) return 1;
  auto n = toNumber(ctx.eval(*args[1]));
  if (!n) return 1;
  if (*n < 0) throw FormulaError(errc::VALUE, "A negative number of characters");
  double t = std::trunc(*n);
  return t > 1e15 ? static_cast<size_t>(1e15) : static_cast<size_t>(t);
}

Value findText(const FunctionArgs& args, EvalContext& ctx, bool ignoreCase) {
  std::string needle = toText(argValue(args, 0, ctx));
  std::string hay = toText(argValue(args, 1, ctx));
  double start = 1;
  if (hasArg(args, 2))
    if (auto s = toNumber(ctx.eval(*args[2]))) start = *s;
  if (ignoreCase) {
    needle = lowerText(needle);
    hay = lowerText(hay);
  }
  std::u16string n16 = toUtf16(needle), h16 = toUtf16(hay);
  // A start beyond the end searches from the end, so an empty text is
  // found just after the last character.
  double from = std::min(std::max(1.0, start), static_cast<double>(h16.size()) + 1);
  size_t at = h16.find(n16, static_cast<size_t>(from) - 1);
  if (at == std::u16string::npos) throw FormulaError(errc::VALUE, "Text not found");
  return Value::number(static_cast<double>(at + 1));
}

}  // namespace

// LEFT(text, [num_chars])
Value LEFT(const FunctionArgs& args, EvalContext& ctx) {
  std::u16string s = toUtf16(toText(argValue(args, 0, ctx)));
  size_t n = countArg(args, ctx);
  return Value::text(toUtf8(std::u16string_view(s).substr(0, std::min(n, s.size()))));
}

// RIGHT(text, [num_chars])
Value RIGHT(const FunctionArgs& args, EvalContext& ctx) {
  std::u16string s = toUtf16(toText(argValue(args, 0, ctx)));
  size_t n = std::min(countArg(args, ctx), s.size());
  return Value::text(toUtf8(std::u16string_view(s).substr(s.size() - n)));
}

// LEN(text)
Value LEN(const FunctionArgs& args, EvalContext& ctx) {
  return Value::number(static_cast<double>(utf16Length(toText(argValue(args, 0, ctx)))));
}

// FIND(find_text, within_text, [start_num])
Value FIND(const FunctionArgs& args, EvalContext& ctx) { return findText(args, ctx, false); }

// SEARCH(find_text, within_text, [start_num])
Value SEARCH(const FunctionArgs& args, EvalContext& ctx) { return findText(args, ctx, true); }

// T(value)
Value T(const FunctionArgs& args, EvalContext& ctx) {
  // A reference gives its first cell, however many it spans (Excel's
  // T(H12:J12) is H12's text or nothing).
  std::optional<ArgCell> cell;
  if (hasArg(args, 0)) cell = argCell(*args[0], ctx);
  Value v = cell ? ctx.getComputed(cell->sheet, cell->row, cell->col, cell->external) : argValue(args, 0, ctx);
  if (v.isError()) throw v.asError();
  return v.isText() ? v : Value::text("");
}

}  // namespace ll::fn
