// Information functions (IS..., TYPE, ERROR.TYPE, NA) and the logical
// functions beyond IF: IFS, IFNA, SWITCH, XOR, TRUE, FALSE.
#include <cmath>

#include "engine/formula/functions_impl.h"

namespace ll::fn {

namespace {

// The value of argument i, an error value kept as a value.
Value probe(const FunctionArgs& args, size_t i, EvalContext& ctx) {
  // Errors come back as values so the IS functions, TYPE and IFNA can inspect them instead of
  // failing; a missing argument still fails with #VALUE!.
  if (!hasArg(args, i)) throw FormulaError(errc::VALUE, "Missing argument");
  try {
    return ctx.eval(*args[i]);
  } catch (const FormulaError& e) {
    return Value::error(e);
  }
}

// Each generated function probes argument 0 and returns the test on it as a boolean.
#define LL_IS(NAME, TEST)                                   \
  Value NAME(const FunctionArgs& args, EvalContext& ctx) {  \
    Value v = probe(args, 0, ctx);                          \
    return Value::boolean(TEST);                            \
  }
LL_IS(ISBLANK, v.isEmpty())
LL_IS(ISNUMBER, v.isNumber())
LL_IS(ISTEXT, v.isText())
LL_IS(ISNONTEXT, !v.isText())
LL_IS(ISLOGICAL, v.isBoolean())
LL_IS(ISERROR, v.isError())
LL_IS(ISERR, v.isError() && v.errorCode() != errc::NA)
LL_IS(ISNA, v.isError() && v.errorCode() == errc::NA)
#undef LL_IS

Value ISEVEN(const FunctionArgs& args, EvalContext& ctx) {
  // Truncated and made positive first, so -3.7 tests as 3, odd; non-numeric text fails through
  // numArg.
  return Value::boolean(std::fmod(std::fabs(std::trunc(numArg(args, 0, ctx))), 2) == 0);
}
Value ISODD(const FunctionArgs& args, EvalContext& ctx) {
  return Value::boolean(std::fmod(std::fabs(std::trunc(numArg(args, 0, ctx))), 2) == 1);
}

// TRUE when the argument resolves to cell areas; a failure while resolving gives FALSE rather than
// the error.
Value ISREF(const FunctionArgs& args, EvalContext& ctx) {
  if (!hasArg(args, 0)) throw FormulaError(errc::VALUE);
  try {
    return Value::boolean(argAreas(*args[0], ctx).has_value());
  } catch (const FormulaError&) {
    return Value::boolean(false);
  }
}

// Only the top-left cell is checked; an absent cell gives FALSE, an unknown sheet #REF!.
Value ISFORMULA(const FunctionArgs& args, EvalContext& ctx) {
  if (!hasArg(args, 0)) throw FormulaError(errc::VALUE);
  auto r = argRect(*args[0], ctx);
  if (!r) throw FormulaError(errc::VALUE);
  const Sheet* s = ctx.workbook.sheet(r->sheet);
  if (!s) throw FormulaError(errc::REF);
  const Cell* c = s->cell(r->rect.r1, r->rect.c1);
  return Value::boolean(c && c->hasFormula());
}

Value NA(const FunctionArgs&, EvalContext&) { throw FormulaError(errc::NA); }
Value TRUE_(const FunctionArgs&, EvalContext&) { return Value::boolean(true); }
Value FALSE_(const FunctionArgs&, EvalContext&) { return Value::boolean(false); }

Value TYPE(const FunctionArgs& args, EvalContext& ctx) {
  // A possible array that is not a single-cell reference, including one resolving to no areas, is
  // type 64; a single cell falls through to its value.
  if (hasArg(args, 0) && ctx.evaluator.mayBeArray(*args[0])) {
    auto areas = argAreas(*args[0], ctx);
    if (!areas || areas->front().rect.r1 != areas->front().rect.r2 || areas->front().rect.c1 != areas->front().rect.c2)
      return Value::number(64);
  }
  Value v = probe(args, 0, ctx);
  switch (v.type()) {
    // Empty counts as a number.
    case ValueType::Empty:
    case ValueType::Number: return Value::number(1);
    case ValueType::Text: return Value::number(2);
    case ValueType::Boolean: return Value::number(4);
    case ValueType::Error: return Value::number(16);
  }
  return Value::number(1);
}

Value ERROR_TYPE(const FunctionArgs& args, EvalContext& ctx) {
  Value v = probe(args, 0, ctx);
  if (!v.isError()) throw FormulaError(errc::NA);
  // Each code maps to its position in this list plus 1; "#GETTING_DATA" is 8, and a non-error
  // fails with #N/A.
  static const char* const codes[] = {errc::NUL, errc::DIV0, errc::VALUE, errc::REF, errc::NAME, errc::NUM, errc::NA};
  for (int i = 0; i < 7; ++i)
    if (v.errorCode() == codes[i]) return Value::number(i + 1);
  if (v.errorCode() == "#GETTING_DATA") return Value::number(8);
  throw FormulaError(errc::NA);
}

// Only #N/A is replaced, by argument 1 or an empty value when that is left out; other errors come
// back as values.
Value IFNA(const FunctionArgs& args, EvalContext& ctx) {
  Value v = probe(args, 0, ctx);
  if (v.isError() && v.errorCode() == errc::NA) return given(args, 1) ? ctx.eval(*args[1]) : Value();
  return v;
}

// IFS(test1, value1, [test2, value2], …)
Value IFS(const FunctionArgs& args, EvalContext& ctx) {
  // Arguments come in test and value pairs; tests run in order and only the chosen value is
  // evaluated. No true test gives #N/A.
  if (args.size() < 2 || args.size() % 2) throw FormulaError(errc::VALUE);
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    Value t = argValue(args, i, ctx);
    if (t.isError()) throw t.asError();
    if (toBool(t)) return ctx.eval(*args[i + 1]);
  }
  throw FormulaError(errc::NA);
}

// SWITCH(expression, value1, result1, [value2, result2], …, [default])
Value SWITCH(const FunctionArgs& args, EvalContext& ctx) {
  if (args.size() < 3) throw FormulaError(errc::VALUE);
  Value x = argValue(args, 0, ctx);
  if (x.isError()) throw x.asError();
  size_t i = 1;
  // A lone argument after the pairs is the default: with six arguments the loop checks 1 and 3 and
  // stops at 5, the default; with five it stops at 5 and fails with #N/A.
  for (; i + 1 < args.size(); i += 2) {
    Value v = argValue(args, i, ctx);
    if (v.isError()) throw v.asError();
    if (v.type() == x.type() && compareValues(v, x) == 0) return ctx.eval(*args[i + 1]);
    // Lets an empty value match a number, which the same-type test excludes.
    if ((v.isNumber() || v.isEmpty()) && (x.isNumber() || x.isEmpty()) && compareValues(v, x) == 0)
      return ctx.eval(*args[i + 1]);
  }
  if (i < args.size()) return ctx.eval(*args[i]);
  throw FormulaError(errc::NA);
}

// From ranges only numbers and booleans count, empty values never do, and any error is rethrown.
// An odd count of true values gives TRUE; nothing counted gives #VALUE!.
Value XOR(const FunctionArgs& args, EvalContext& ctx) {
  int trues = 0;
  bool any = false;
  for (const auto& a : args)
    forEachArgItem(*a, ctx, [&](const Value& v, bool fromRange) {
      if (v.isError()) throw v.asError();
      if (fromRange && !(v.isNumber() || v.isBoolean())) return;
      if (v.isEmpty()) return;
      any = true;
      if (toBool(v)) ++trues;
    });
  if (!any) throw FormulaError(errc::VALUE);
  return Value::boolean(trues % 2 == 1);
}

}  // namespace

// TRUE and FALSE are bound to TRUE_ and FALSE_; SINGLE returns its first argument's value.
void addInfoFunctions(FunctionTable& t) {
  t.insert({{"ISBLANK", ISBLANK}, {"ISNUMBER", ISNUMBER}, {"ISTEXT", ISTEXT}, {"ISNONTEXT", ISNONTEXT},
            {"ISLOGICAL", ISLOGICAL}, {"ISERROR", ISERROR}, {"ISERR", ISERR}, {"ISNA", ISNA},
            {"ISEVEN", ISEVEN}, {"ISODD", ISODD}, {"ISREF", ISREF}, {"ISFORMULA", ISFORMULA},
            {"NA", NA}, {"TRUE", TRUE_}, {"FALSE", FALSE_}, {"TYPE", TYPE}, {"ERROR.TYPE", ERROR_TYPE},
            {"IFNA", IFNA}, {"IFS", IFS}, {"SWITCH", SWITCH}, {"XOR", XOR}, {"SINGLE", [](const FunctionArgs& a, EvalContext& c) { return argValue(a, 0, c); }}});
}

}  // namespace ll::fn
