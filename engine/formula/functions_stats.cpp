// Statistics: order statistics, spread, ranks and the "A" variants that
// count texts and booleans of references.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/formula/functions_impl.h"

namespace ll::fn {

namespace {

// Divides by the count, so an empty list would give 0/0. Every caller in this file checks for
// emptiness first.
double mean(const std::vector<double>& xs) { return std::accumulate(xs.begin(), xs.end(), 0.0) / static_cast<double>(xs.size()); }

// Sum of squared deviations from the mean, the numerator of each variance here.
double sumSq(const std::vector<double>& xs) {
  double m = mean(xs), s = 0;
  for (double x : xs) s += (x - m) * (x - m);
  return s;
}

// Sample mode needs two numbers and divides by n - 1; population mode needs one and divides by n.
// `root` gives the standard deviation. For {2, 4, 6} the squares sum to 8, so the sample variance
// is 4 and the population variance 8/3.
Value variance(const FunctionArgs& args, EvalContext& ctx, bool sample, bool root) {
  auto xs = collectNumbersOf(args, 0, ctx);
  if (xs.size() < (sample ? 2u : 1u)) throw FormulaError(errc::DIV0);
  double v = sumSq(xs) / static_cast<double>(xs.size() - (sample ? 1 : 0));
  return num(root ? std::sqrt(v) : v);
}

Value STDEV_S(const FunctionArgs& a, EvalContext& c) { return variance(a, c, true, true); }
Value STDEV_P(const FunctionArgs& a, EvalContext& c) { return variance(a, c, false, true); }
Value VAR_S(const FunctionArgs& a, EvalContext& c) { return variance(a, c, true, false); }
Value VAR_P(const FunctionArgs& a, EvalContext& c) { return variance(a, c, false, false); }

Value DEVSQ(const FunctionArgs& args, EvalContext& ctx) {
  auto xs = collectNumbersOf(args, 0, ctx);
  if (xs.empty()) throw FormulaError(errc::NUM);
  return num(sumSq(xs));
}

Value AVEDEV(const FunctionArgs& args, EvalContext& ctx) {
  auto xs = collectNumbersOf(args, 0, ctx);
  if (xs.empty()) throw FormulaError(errc::NUM);
  double m = mean(xs), s = 0;
  for (double x : xs) s += std::fabs(x - m);
  return num(s / static_cast<double>(xs.size()));
}

Value MEDIAN(const FunctionArgs& args, EvalContext& ctx) {
  auto xs = collectNumbersOf(args, 0, ctx);
  if (xs.empty()) throw FormulaError(errc::NUM);
  std::sort(xs.begin(), xs.end());
  size_t n = xs.size();
  return num(n % 2 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2);
}

Value MODE(const FunctionArgs& args, EvalContext& ctx) {
  // Ranges give their numbers; a lone cell or a value written as an
  // argument must be a number (or a logical value written so), else
  // "#VALUE!", as Excel gives: MODE(B8,"1",2,3) and MODE(B9,2,D7) with D7
  // empty are both errors. Errors count in argument order.
  std::vector<double> xs;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!args[i]) continue;
    const FormulaNode& n = *args[i];
    // `lone` is any Ref node without sheet2. For it, a non-number from the reference, an empty
    // cell included, is #VALUE! instead of being passed over.
    const bool lone = n.kind == NodeKind::Ref && !n.sheet2;
    forEachArgItem(n, ctx, [&](const Value& v, bool fromRange) {
      if (v.isError()) throw v.asError();
      if (v.isNumber()) {
        xs.push_back(v.num());
      } else if (fromRange && !lone) {
        return;
      } else if (v.isBoolean() && !fromRange) {
        xs.push_back(v.boolean() ? 1 : 0);
      } else if (!v.isEmpty() || lone) {
        throw FormulaError(errc::VALUE, "MODE needs numbers");
      }
    });
  }
  // The value repeated most often; of equals, the one seen first.
  double best = 0;
  size_t bestCount = 1;
  // Each position counts its value over the whole list, so n numbers take n² comparisons. {1, 2,
  // 2, 3, 3} gives 2, since 3 reaches the same count without exceeding it.
  for (size_t i = 0; i < xs.size(); ++i) {
    size_t c = static_cast<size_t>(std::count(xs.begin(), xs.end(), xs[i]));
    if (c > bestCount) {
      bestCount = c;
      best = xs[i];
    }
  }
  if (bestCount < 2) throw FormulaError(errc::NA);
  return num(best);
}

std::vector<double> numbersOfArg(const FunctionArgs& args, size_t i, EvalContext& ctx) {
  // Numbers of argument i alone, under collectNumbersOf's rules; at() throws std::out_of_range
  // when argument i is absent.
  FunctionArgs one{args.at(i)};
  return collectNumbersOf(one, 0, ctx);
}

Value kth(const FunctionArgs& args, EvalContext& ctx, bool largest) {
  auto xs = numbersOfArg(args, 0, ctx);
  // k is rounded up, so 1.2 picks the 2nd value. Anything outside 1 to the count is #NUM!, and so
  // are empty data.
  double k = std::ceil(numArg(args, 1, ctx));
  if (k < 1 || k > static_cast<double>(xs.size())) throw FormulaError(errc::NUM);
  std::sort(xs.begin(), xs.end());
  size_t i = static_cast<size_t>(k) - 1;
  return num(largest ? xs[xs.size() - 1 - i] : xs[i]);
}
Value LARGE(const FunctionArgs& a, EvalContext& c) { return kth(a, c, true); }
Value SMALL(const FunctionArgs& a, EvalContext& c) { return kth(a, c, false); }

double percentileInc(std::vector<double> xs, double p) {
  std::sort(xs.begin(), xs.end());
  // Interpolates at position (n - 1) p of the sorted copy. For {1, 2, 3, 4} and p 0.5, h is 1.5,
  // giving 2 + 0.5 × (3 - 2) = 2.5.
  double h = (static_cast<double>(xs.size()) - 1) * p;
  size_t lo = static_cast<size_t>(std::floor(h));
  // p 1, or a single number, puts lo on the last element, which is returned as is.
  if (lo + 1 >= xs.size()) return xs.back();
  return xs[lo] + (h - static_cast<double>(lo)) * (xs[lo + 1] - xs[lo]);
}

Value PERCENTILE(const FunctionArgs& args, EvalContext& ctx) {
  auto xs = numbersOfArg(args, 0, ctx);
  double p = numArg(args, 1, ctx);
  if (xs.empty() || p < 0 || p > 1) throw FormulaError(errc::NUM);
  return num(percentileInc(xs, p));
}

Value PERCENTILE_EXC(const FunctionArgs& args, EvalContext& ctx) {
  auto xs = numbersOfArg(args, 0, ctx);
  double p = numArg(args, 1, ctx);
  double n = static_cast<double>(xs.size());
  if (xs.empty() || p <= 0 || p >= 1) throw FormulaError(errc::NUM);
  // h = (n + 1) p must lie in 1 to n. For 4 numbers, p 0.5 gives h 2.5, between the 2nd and 3rd
  // sorted values; p 0.1 gives 0.5 and #NUM!.
  double h = (n + 1) * p;
  if (h < 1 || h > n) throw FormulaError(errc::NUM);
  std::sort(xs.begin(), xs.end());
  // lo is the 0-based index of the h-th smallest value.
  size_t lo = static_cast<size_t>(std::floor(h)) - 1;
  if (lo + 1 >= xs.size()) return num(xs.back());
  return num(xs[lo] + (h - std::floor(h)) * (xs[lo + 1] - xs[lo]));
}

Value QUARTILE(const FunctionArgs& args, EvalContext& ctx) {
  auto xs = numbersOfArg(args, 0, ctx);
  // q is truncated, then p = q / 4: 0 gives the minimum, 2 the median and 4 the maximum.
  double q = std::trunc(numArg(args, 1, ctx));
  if (xs.empty() || q < 0 || q > 4) throw FormulaError(errc::NUM);
  return num(percentileInc(xs, q / 4));
}

Value rankOf(const FunctionArgs& args, EvalContext& ctx, bool average) {
  double x = numArg(args, 0, ctx);
  auto xs = numbersOfArg(args, 1, ctx);
  // A nonzero third argument ranks ascending; by default the largest value is 1.
  bool ascending = numArgOr(args, 2, ctx, 0) != 0;
  double before = 0, same = 0;
  for (double y : xs) {
    if (y == x) ++same;
    else if (ascending ? y < x : y > x) ++before;
  }
  if (same == 0) throw FormulaError(errc::NA);
  // RANK.AVG averages the tied positions. For 5 in {7, 5, 5, 3} descending, before is 1 and same
  // is 2, so RANK gives 2 and RANK.AVG gives 1 + 1.5 = 2.5. A value not in the list is #N/A.
  return num(average ? before + (same + 1) / 2 : before + 1);
}
Value RANK(const FunctionArgs& a, EvalContext& c) { return rankOf(a, c, false); }
Value RANK_AVG(const FunctionArgs& a, EvalContext& c) { return rankOf(a, c, true); }

// The "A" functions: texts count as 0 and booleans as 0 or 1 in references.
std::vector<double> numbersA(const FunctionArgs& args, EvalContext& ctx) {
  // Empties are skipped everywhere, and errors are thrown. Values written directly must convert
  // through toNumber, else #VALUE!.
  std::vector<double> out;
  for (const auto& a : args)
    forEachArgItem(*a, ctx, [&](const Value& v, bool fromRange) {
      if (v.isError()) throw v.asError();
      if (v.isEmpty()) return;
      if (fromRange) {
        out.push_back(v.isNumber() ? v.num() : v.isBoolean() ? (v.boolean() ? 1 : 0) : 0);
        return;
      }
      auto n = toNumber(v);
      if (!n) throw FormulaError(errc::VALUE);
      out.push_back(*n);
    });
  return out;
}
Value MAXA(const FunctionArgs& a, EvalContext& c) {
  auto xs = numbersA(a, c);
  // No numbers gives 0 for MAXA and MINA alike.
  return Value::number(xs.empty() ? 0 : *std::max_element(xs.begin(), xs.end()));
}
Value MINA(const FunctionArgs& a, EvalContext& c) {
  auto xs = numbersA(a, c);
  return Value::number(xs.empty() ? 0 : *std::min_element(xs.begin(), xs.end()));
}
Value AVERAGEA(const FunctionArgs& a, EvalContext& c) {
  auto xs = numbersA(a, c);
  if (xs.empty()) throw FormulaError(errc::DIV0);
  return num(mean(xs));
}
Value GEOMEAN(const FunctionArgs& args, EvalContext& ctx) {
  auto xs = collectNumbersOf(args, 0, ctx);
  if (xs.empty()) throw FormulaError(errc::NUM);
  double s = 0;
  // Computed as exp of the mean of logs. Any number at or below 0 is #NUM!.
  for (double x : xs) {
    if (x <= 0) throw FormulaError(errc::NUM);
    s += std::log(x);
  }
  return num(std::exp(s / static_cast<double>(xs.size())));
}
Value HARMEAN(const FunctionArgs& args, EvalContext& ctx) {
  auto xs = collectNumbersOf(args, 0, ctx);
  if (xs.empty()) throw FormulaError(errc::NUM);
  double s = 0;
  for (double x : xs) {
    if (x <= 0) throw FormulaError(errc::NUM);
    s += 1 / x;
  }
  // n over the sum of reciprocals: {1, 2, 4} gives 3 / 1.75 ≈ 1.714.
  return num(static_cast<double>(xs.size()) / s);
}

}  // namespace

void addStatsFunctions(FunctionTable& t) {
  // The older names STDEV, STDEVP, VAR, VARP, MODE, PERCENTILE, QUARTILE and RANK share the
  // implementations of their dotted forms.
  t.insert({{"STDEV", STDEV_S},   {"STDEV.S", STDEV_S}, {"STDEV.P", STDEV_P}, {"STDEVP", STDEV_P},
            {"VAR", VAR_S},       {"VAR.S", VAR_S},     {"VAR.P", VAR_P},     {"VARP", VAR_P},
            {"DEVSQ", DEVSQ},     {"AVEDEV", AVEDEV},   {"MEDIAN", MEDIAN},   {"MODE", MODE},
            {"MODE.SNGL", MODE},  {"LARGE", LARGE},     {"SMALL", SMALL},     {"PERCENTILE", PERCENTILE},
            {"PERCENTILE.INC", PERCENTILE}, {"PERCENTILE.EXC", PERCENTILE_EXC}, {"QUARTILE", QUARTILE},
            {"QUARTILE.INC", QUARTILE}, {"RANK", RANK}, {"RANK.EQ", RANK}, {"RANK.AVG", RANK_AVG},
            {"MAXA", MAXA},       {"MINA", MINA},       {"AVERAGEA", AVERAGEA}, {"GEOMEAN", GEOMEAN},
            {"HARMEAN", HARMEAN}});
}

}  // namespace ll::fn
