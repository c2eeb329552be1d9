// Aggregates, conditional sums and counts, and the number functions.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "engine/formula/criteria.h"
#include "engine/formula/functions_impl.h"

namespace ll::fn {

namespace {

// Adds up the numbers of every argument; the first error value fails.
struct Numbers {
  double sum = 0;
  double count = 0;
  std::optional<double> max, min;
};

// As Excel reads them: from references and arrays only numbers count (texts
// and booleans there are skipped); a value given directly counts when it
// converts, and a text that does not fails with "#VALUE!".
Numbers collectNumbers(const FunctionArgs& args, EvalContext& ctx) {
  Numbers n;
  for (const auto& a : args) {
    forEachArgItem(*a, ctx, [&](const Value& v, bool fromRange) {
      if (v.isError()) throw v.asError();
      std::optional<double> x;
      if (fromRange) {
        if (v.isNumber()) x = v.num();
      } else if (!v.isEmpty()) {
        x = toNumber(v);
        if (!x) throw FormulaError(errc::VALUE, "Not a number: " + toText(v));
      }
      if (x) {
        n.sum += *x;
        n.count += 1;
        if (!n.max || *x > *n.max) n.max = *x;
        if (!n.min || *x < *n.min) n.min = *x;
      }
    });
  }
  return n;
}

}  // namespace

// SUM(number1, [number2], …)
Value SUM(const FunctionArgs& args, EvalContext& ctx) { return finiteNumber(collectNumbers(args, ctx).sum); }

// COUNT(value1, [value2], …): numbers of references and arrays; given
// directly, also numeric texts and booleans. Errors are skipped.
Value COUNT(const FunctionArgs& args, EvalContext& ctx) {
  double count = 0;
  for (const auto& a : args) {
    try {
      forEachArgItem(*a, ctx, [&](const Value& v, bool fromRange) {
        if (v.isError()) return;
        if (fromRange ? v.isNumber() : (!v.isEmpty() && toNumber(v).has_value())) ++count;
      });
    } catch (const FormulaError&) {
      // An argument that is itself an error is not counted.
    }
  }
  return Value::number(count);
}

// COUNTA(value1, [value2], …): every value that is not empty, errors included.
Value COUNTA(const FunctionArgs& args, EvalContext& ctx) {
  double count = 0;
  for (const auto& a : args)
    forEachArgItem(*a, ctx, [&](const Value& v, bool fromRange) {
      // An empty text a formula gave counts; an empty cell does not.
      if (!v.isEmpty() || !fromRange) ++count;
    });
  return Value::number(count);
}

// AVERAGE(number1, [number2], …), also AVG
Value AVERAGE(const FunctionArgs& args, EvalContext& ctx) {
  Numbers n = collectNumbers(args, ctx);
  if (n.count == 0) throw FormulaError(errc::DIV0);
  return finiteNumber(n.sum / n.count);
}

// MAX(number1, [number2], …)
Value MAX(const FunctionArgs& args, EvalContext& ctx) {
  Numbers n = collectNumbers(args, ctx);
  return Value::number(n.max.value_or(0));
}

// MIN(number1, [number2], …)
Value MIN(const FunctionArgs& args, EvalContext& ctx) {
  Numbers n = collectNumbers(args, ctx);
  return Value::number(n.min.value_or(0));
}

// SUMIF(range, criteria, [sum_range])
Value SUMIF(const FunctionArgs& args, EvalContext& ctx) {
  if (args.size() < 2) throw FormulaError(errc::VALUE, "SUMIF needs a range and a criterion");
  Criterion crit = parseCriterion(ctx.eval(*args[1]));
  const FormulaNode& sumNode = hasArg(args, 2) ? *args[2] : *args[0];
  auto first = argRect(*args[0], ctx);
  auto sumTop = argRect(sumNode, ctx);
  double sum = 0;
  auto add = [&](const Value& a, const Value& b) {
    if (!matchesCriterion(a, crit) || b.isError()) return;
    if (auto x = toNumber(b)) sum += *x;
  };
  if (first && sumTop) {
    // Pair by offset over the first rectangle's shape; the sum range is
    // resized to it. Only offsets where either side holds something can add.
    int h = first->rect.r2 - first->rect.r1, w = first->rect.c2 - first->rect.c1;
    ArgRect sumRect = *sumTop;
    sumRect.rect = RangeRect{sumTop->rect.r1, sumTop->rect.c1, sumTop->rect.r1 + h, sumTop->rect.c1 + w};
    std::map<std::pair<int, int>, std::pair<Value, Value>> pairs;
    forEachOccupiedValue(ctx, *first, [&](int row, int col, const Value& v) {
      pairs[{row - first->rect.r1, col - first->rect.c1}].first = v;
    });
    forEachOccupiedValue(ctx, sumRect, [&](int row, int col, const Value& v) {
      pairs[{row - sumRect.rect.r1, col - sumRect.rect.c1}].second = v;
    });
    for (const auto& [off, ab] : pairs) add(ab.first, ab.second);
    return finiteNumber(sum);
  }
  forEachArgValue(*args[0], ctx, [&](const Value& v) { add(v, v); });
  return finiteNumber(sum);
}

// COUNTIF(range, criteria)
Value COUNTIF(const FunctionArgs& args, EvalContext& ctx) {
  if (args.size() < 2) throw FormulaError(errc::VALUE, "COUNTIF needs a range and a criterion");
  Criterion crit = parseCriterion(ctx.eval(*args[1]));
  double count = 0, empties = 0;
  forEachArgValue(*args[0], ctx, [&](const Value& v) {
    if (matchesCriterion(v, crit)) ++count;
  }, &empties);
  if (empties > 0 && matchesCriterion(Value(), crit)) count += empties;
  return Value::number(count);
}

// ABS(number)
Value ABS(const FunctionArgs& args, EvalContext& ctx) {
  const Value v = argValue(args, 0, ctx);
  if (v.isEmpty()) return Value::number(0);  // an empty cell counts as 0, as in Excel
  auto x = toNumber(v);
  if (!x) throw FormulaError(errc::VALUE, "ABS needs a number");
  return Value::number(std::fabs(*x));
}

// ROUND(number, num_digits)
Value ROUND(const FunctionArgs& args, EvalContext& ctx) {
  // An empty cell counts as 0; text that is no number is "#VALUE!" (for the
  // digits too); the digits are truncated toward zero. All as Excel gives.
  auto numberOf = [&](const Value& v) {
    if (v.isError()) throw v.asError();
    if (v.isEmpty()) return 0.0;
    auto d = toNumber(v);
    if (!d) throw FormulaError(errc::VALUE, "ROUND needs a number");
    return *d;
  };
  const double x = numberOf(argValue(args, 0, ctx));
  const double digits = hasArg(args, 1) ? std::trunc(numberOf(argValue(args, 1, ctx))) : 0;
  // Excel rounds the decimal number it shows with 15 significant digits
  // (0.049999999999999975 is 0.05 and rounds to 0.1; 1.005 to 2 digits is
  // 1.01), halves away from zero.
  auto significant15 = [](double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return std::strtod(buf, nullptr);
  };
  const double r = std::pow(10.0, digits);
  const double y = significant15(significant15(x) * r);
  const double rounded = std::copysign(std::floor(std::fabs(y) + 0.5), y);
  return finiteNumber(digits >= 0 ? rounded / r : rounded * std::pow(10.0, -digits));
}

// N(value)
Value N(const FunctionArgs& args, EvalContext& ctx) {
  Value v = argValue(args, 0, ctx);
  if (v.isError()) return Value::number(0);
  return Value::number(toNumber(v).value_or(0));
}

}  // namespace ll::fn
