// IF, IFERROR, AND, OR, NOT: only the arguments needed are evaluated.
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

// AND(logical1, [logical2], …)
Value AND(const FunctionArgs& args, EvalContext& ctx) {
  for (const auto& a : args)
    if (!testValue(ctx.eval(*a))) return Value::boolean(false);
  return Value::boolean(true);
}

// OR(logical1, [logical2], …)
Value OR(const FunctionArgs& args, EvalContext& ctx) {
  for (const auto& a : args)
    if (testValue(ctx.eval(*a))) return Value::boolean(true);
  return Value::boolean(false);
}

// NOT(logical)
Value NOT(const FunctionArgs& args, EvalContext& ctx) { return Value::boolean(!toBool(argValue(args, 0, ctx))); }

}  // namespace ll::fn
