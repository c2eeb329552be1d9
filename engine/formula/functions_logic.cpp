// IF, IFERROR, AND, OR, NOT: only the arguments needed are evaluated.
#include "engine/formula/collation.h"
#include "engine/formula/functions_impl.h"

namespace ll::fn {

namespace {
bool testValue(const Value& v) {
  if (v.isError()) throw v.asError();
  return toBool(v);
}
}  // namespace

// IF(logical_test, value_if_true, [value_if_false])
Value IF(const FunctionArgs& args, EvalContext& ctx) {
  if (testValue(argValue(args, 0, ctx))) return hasArg(args, 1) ? ctx.eval(*args[1]) : Value::boolean(true);
  return hasArg(args, 2) ? ctx.eval(*args[2]) : Value::boolean(false);
}

// IFERROR(value, value_if_error)
Value IFERROR(const FunctionArgs& args, EvalContext& ctx) {
  if (args.empty()) throw FormulaError(errc::VALUE, "IFERROR needs a value");
  bool failed = false;
  Value v;
  try {
    v = ctx.eval(*args[0]);
    failed = v.isError();
  } catch (const FormulaError&) {
    failed = true;
  }
  if (!failed) return v;
  return hasArg(args, 1) ? ctx.eval(*args[1]) : Value();
}

namespace {
// Reads AND's and OR's arguments in order until one decides (`decisive`):
// from references and arrays the numbers and booleans, texts and empty
// cells left out; given directly, a number, a boolean or the text TRUE or
// FALSE, any other text failing with "#VALUE!". Without any truth value
// to read the result is "#VALUE!".
Value logicalFold(const FunctionArgs& args, EvalContext& ctx, bool decisive) {
  if (args.empty()) return Value::boolean(!decisive);
  bool any = false;
  for (const auto& a : args) {
    bool decided = false;
    forEachArgItem(*a, ctx, [&](const Value& v, bool fromRange) {
      if (v.isError()) throw v.asError();
      if (v.isEmpty()) return;
      if (v.isText()) {
        if (fromRange) return;
        const std::string low = lowerText(v.str());
        if (low != "true" && low != "false") throw FormulaError(errc::VALUE, "Not a truth value: " + v.str());
      }
      any = true;
      if (toBool(v) == decisive) decided = true;
    });
    if (decided) return Value::boolean(decisive);
  }
  if (!any) throw FormulaError(errc::VALUE, "No truth values");
  return Value::boolean(!decisive);
}
}  // namespace

// AND(logical1, [logical2], …)
Value AND(const FunctionArgs& args, EvalContext& ctx) { return logicalFold(args, ctx, false); }

// OR(logical1, [logical2], …)
Value OR(const FunctionArgs& args, EvalContext& ctx) { return logicalFold(args, ctx, true); }

// NOT(logical)
Value NOT(const FunctionArgs& args, EvalContext& ctx) { return Value::boolean(!toBool(argValue(args, 0, ctx))); }

}  // namespace ll::fn
