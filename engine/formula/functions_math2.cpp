// Number functions beyond the first set: rounding, powers and logarithms,
// trigonometry, conditional aggregates over several criteria (indexed),
// SUMPRODUCT, SUBTOTAL, and the argument helpers the library shares.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "engine/formula/criteria.h"
#include "engine/formula/collation.h"
#include "engine/formula/functions_impl.h"
#include "engine/formula/unicode.h"

namespace ll::fn {

// True when argument i exists and its node is not of kind Missing. numArgOr and boolArgOr use the
// gap between this and hasArg to tell an absent argument from a present Missing one.
bool given(const FunctionArgs& args, size_t i) { return hasArg(args, i) && args[i]->kind != NodeKind::Missing; }

// Reads argument i as a number. An error value is thrown as the formula's error. A blank that is
// not text (an empty cell) gives 0. Anything toNumber cannot convert raises #VALUE!, naming the
// text it got.
double numArg(const FunctionArgs& args, size_t i, EvalContext& ctx) {
  Value v = argValue(args, i, ctx);
  if (v.isError()) throw v.asError();
  if (v.isBlank() && !v.isText()) return 0;
  auto n = toNumber(v);
  if (!n) throw FormulaError(errc::VALUE, "Not a number: " + toText(v));
  return *n;
}

// An absent argument takes `dflt`, but a present Missing one reads as 0, not the default. With
// dflt 10, LOG(100) has base 10, while LOG(100,) gets base 0 and so #NUM!.
double numArgOr(const FunctionArgs& args, size_t i, EvalContext& ctx, double dflt) {
  if (!given(args, i)) return hasArg(args, i) ? 0 : dflt;
  return numArg(args, i, ctx);
}

std::string textArg(const FunctionArgs& args, size_t i, EvalContext& ctx) { return toText(argValue(args, i, ctx)); }

// Uses the same absent/Missing split as numArgOr and gives false for a Missing slot. A nonempty
// text must be "true" or "false" in any letter case, else #VALUE!; the value then goes through
// toBool.
bool boolArgOr(const FunctionArgs& args, size_t i, EvalContext& ctx, bool dflt) {
  if (!given(args, i)) return hasArg(args, i) ? false : dflt;
  Value v = argValue(args, i, ctx);
  if (v.isText() && !v.str().empty()) {
    std::string low = lowerText(v.str());
    if (low != "true" && low != "false") throw FormulaError(errc::VALUE);
  }
  return toBool(v);
}

// Flattens the arguments from `first` on into numbers, in argument order. Items that come from a
// range keep only numbers; text, booleans and empties are passed over. Values written directly
// skip only empties and must convert through toNumber, else #VALUE!. An error anywhere is thrown
// at once.
std::vector<double> collectNumbersOf(const FunctionArgs& args, size_t first, EvalContext& ctx) {
  std::vector<double> out;
  for (size_t i = first; i < args.size(); ++i) {
    forEachArgItem(*args[i], ctx, [&](const Value& v, bool fromRange) {
      if (v.isError()) throw v.asError();
      if (fromRange) {
        if (v.isNumber()) out.push_back(v.num());
        return;
      }
      if (v.isEmpty()) return;
      auto n = toNumber(v);
      if (!n) throw FormulaError(errc::VALUE, "Not a number: " + toText(v));
      out.push_back(*n);
    });
  }
  return out;
}

namespace {

using D = double;

// Defines a one-argument function NAME that reads argument 0 through numArg and returns num(EXPR).
// Out-of-domain inputs in the guards below hand NaN to num.
#define LL_UNARY(NAME, EXPR)                                  \
  Value NAME(const FunctionArgs& args, EvalContext& ctx) {    \
    double x = numArg(args, 0, ctx);                          \
    return num(EXPR);                                         \
  }

// floor, not truncation, so INT(-2.5) is -3.
LL_UNARY(INT, std::floor(x))
LL_UNARY(SQRT, x < 0 ? NAN : std::sqrt(x))
LL_UNARY(EXP, std::exp(x))
LL_UNARY(LN, x <= 0 ? NAN : std::log(x))
LL_UNARY(LOG10, x <= 0 ? NAN : std::log10(x))
LL_UNARY(SIN, std::sin(x))
LL_UNARY(COS, std::cos(x))
LL_UNARY(TAN, std::tan(x))
LL_UNARY(ASIN, x < -1 || x > 1 ? NAN : std::asin(x))
LL_UNARY(ACOS, x < -1 || x > 1 ? NAN : std::acos(x))
LL_UNARY(ATAN, std::atan(x))
LL_UNARY(SINH, std::sinh(x))
LL_UNARY(COSH, std::cosh(x))
LL_UNARY(TANH, std::tanh(x))
LL_UNARY(ASINH, std::asinh(x))
LL_UNARY(ACOSH, x < 1 ? NAN : std::acosh(x))
LL_UNARY(ATANH, x <= -1 || x >= 1 ? NAN : std::atanh(x))
LL_UNARY(DEGREES, x * 180.0 / M_PI)
LL_UNARY(RADIANS, x * M_PI / 180.0)
LL_UNARY(SIGN, x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0)
LL_UNARY(SQRTPI, x < 0 ? NAN : std::sqrt(x * M_PI))
#undef LL_UNARY

// Rounds half away from zero at `digits`, guarding against the binary
// representation (2.675 to 2 digits is 2.68, as Excel shows it).
double roundTo(double x, double digits, int mode /*0 nearest, 1 up (away), -1 down (toward 0)*/) {
  // Digits are truncated toward zero, so 1.9 digits act as 1 and -1.5 as -1. Negative digits round
  // left of the point: 123 rounded up to -1 digits gives 12.3 → 13 → 130.
  double d = std::trunc(digits);
  double p = std::pow(10.0, d);
  double y = x * p;
  // Snap products within a few ulps of an integer or a half to it.
  double snapped = std::nearbyint(y * 1e6) / 1e6;
  // Without the snap, ROUNDUP(0.1+0.2, 1) would see 3.0000000000000004 and give 0.4. Its distance
  // to 3 is far under 1e-9 × 3, so y becomes 3 and the result is 0.3. The tolerance grows with y
  // once |y| exceeds 1.
  if (std::fabs(snapped - y) < 1e-9 * std::max(1.0, std::fabs(y))) y = snapped;
  double r;
  // Mode 0 adds 0.5 to the magnitude, floors, and then restores the sign, so -2.5 gives -3 rather
  // than -2. Mode 1 takes the ceiling of the magnitude, and mode -1 truncates.
  if (mode == 0) r = std::copysign(std::floor(std::fabs(y) + 0.5), y);
  else if (mode > 0) r = std::copysign(std::ceil(std::fabs(y)), y);
  else r = std::trunc(y);
  return r / p;
}

Value ROUNDUP(const FunctionArgs& args, EvalContext& ctx) {
  return num(roundTo(numArg(args, 0, ctx), numArgOr(args, 1, ctx, 0), 1));
}
Value ROUNDDOWN(const FunctionArgs& args, EvalContext& ctx) {
  return num(roundTo(numArg(args, 0, ctx), numArgOr(args, 1, ctx, 0), -1));
}
// TRUNC shares ROUNDDOWN's mode -1, so both drop digits toward zero.
Value TRUNC(const FunctionArgs& args, EvalContext& ctx) {
  return num(roundTo(numArg(args, 0, ctx), numArgOr(args, 1, ctx, 0), -1));
}

Value MOD(const FunctionArgs& args, EvalContext& ctx) {
  double n = numArg(args, 0, ctx), d = numArg(args, 1, ctx);
  if (d == 0) throw FormulaError(errc::DIV0);
  // The result takes the divisor's sign: MOD(-3, 2) is -3 - 2 × floor(-1.5) = 1, and MOD(3, -2) is
  // 3 + 2 × floor(-1.5) = -1.
  double r = n - d * std::floor(n / d);
  // A remainder within 1e-12 of the divisor (relative to it), left by rounding in n / d, counts as
  // 0 instead of almost d.
  if (std::fabs(r - d) < 1e-12 * std::fabs(d)) r = 0;
  return num(r);
}

Value POWER(const FunctionArgs& args, EvalContext& ctx) {
  double b = numArg(args, 0, ctx), e = numArg(args, 1, ctx);
  // 0 to a negative power is #DIV/0! and 0^0 is #NUM!; every other pair goes straight to std::pow.
  if (b == 0 && e < 0) throw FormulaError(errc::DIV0);
  if (b == 0 && e == 0) throw FormulaError(errc::NUM);
  return num(std::pow(b, e));
}

Value LOG(const FunctionArgs& args, EvalContext& ctx) {
  double x = numArg(args, 0, ctx), b = numArgOr(args, 1, ctx, 10);
  if (x <= 0 || b <= 0) throw FormulaError(errc::NUM);
  // Base 1 would divide by ln 1 = 0, hence #DIV/0!.
  if (b == 1) throw FormulaError(errc::DIV0);
  return num(std::log(x) / std::log(b));
}

Value ATAN2(const FunctionArgs& args, EvalContext& ctx) {
  // The first argument is x and the second y; they are passed to std::atan2(y, x) in the other
  // order. Both zero is #DIV/0!.
  double x = numArg(args, 0, ctx), y = numArg(args, 1, ctx);
  if (x == 0 && y == 0) throw FormulaError(errc::DIV0);
  return num(std::atan2(y, x));
}

Value PI(const FunctionArgs&, EvalContext&) { return Value::number(M_PI); }

// One generator serves RAND and RANDBETWEEN. It is a function-local static, seeded once from
// std::random_device on first use.
std::mt19937_64& rng() {
  static std::mt19937_64 g{std::random_device{}()};
  return g;
}
Value RAND(const FunctionArgs&, EvalContext&) { return Value::number(std::uniform_real_distribution<double>(0, 1)(rng())); }
Value RANDBETWEEN(const FunctionArgs& args, EvalContext& ctx) {
  // The bounds are pulled inward to integers, so (1.2, 3.8) draws from 2 and 3. If lo is still
  // above hi after that, the result is #NUM!.
  double lo = std::ceil(numArg(args, 0, ctx)), hi = std::floor(numArg(args, 1, ctx));
  if (lo > hi) throw FormulaError(errc::NUM);
  // u in [0, 1), scaled by the hi - lo + 1 integers and floored, reaches each of lo to hi equally.
  // With lo 2 and hi 3, u below 0.5 gives 2.
  return Value::number(std::floor(lo + std::uniform_real_distribution<double>(0, 1)(rng()) * (hi - lo + 1)));
}

Value FACT(const FunctionArgs& args, EvalContext& ctx) {
  double n = std::trunc(numArg(args, 0, ctx));
  if (n < 0) throw FormulaError(errc::NUM);
  double r = 1;
  // The argument is truncated and the product starts at 2, so 0 and 1 both give 1, and 4.7 gives
  // 4! = 24.
  for (double i = 2; i <= n; ++i) r *= i;
  return num(r);
}

Value FACTDOUBLE(const FunctionArgs& args, EvalContext& ctx) {
  double n = std::trunc(numArg(args, 0, ctx));
  if (n < -1) throw FormulaError(errc::NUM);
  double r = 1;
  // Steps down by 2 from n while above 1: 7 gives 7 × 5 × 3 = 105, and -1, 0 and 1 all give 1.
  for (double i = n; i > 1; i -= 2) r *= i;
  return num(r);
}

Value COMBIN(const FunctionArgs& args, EvalContext& ctx) {
  double n = std::trunc(numArg(args, 0, ctx)), k = std::trunc(numArg(args, 1, ctx));
  if (n < 0 || k < 0 || k > n) throw FormulaError(errc::NUM);
  double r = 1;
  // Multiplying and dividing in turn keeps r equal to C(n-k+i, i) at each step instead of a huge
  // product. For 5 choose 2, r goes 4, then 4 × 5 / 2 = 10. The final std::round removes drift
  // from the divisions.
  for (double i = 1; i <= k; ++i) r = r * (n - k + i) / i;
  return num(std::round(r));
}

Value PERMUT(const FunctionArgs& args, EvalContext& ctx) {
  double n = std::trunc(numArg(args, 0, ctx)), k = std::trunc(numArg(args, 1, ctx));
  if (n < 0 || k < 0 || k > n) throw FormulaError(errc::NUM);
  double r = 1;
  // Multiplies the k falling factors n, n-1, …, n-k+1; k 0 gives 1.
  for (double i = 0; i < k; ++i) r *= n - i;
  return num(r);
}

// Euclid's algorithm, using fmod on whole numbers held in doubles. It ends once b is at most 0.5,
// which for whole b means 0. gcd2(0, x) is x, since fmod(0, x) is 0.
double gcd2(double a, double b) {
  while (b > 0.5) {
    double t = std::fmod(a, b);
    a = b;
    b = t;
  }
  return a;
}

Value GCD(const FunctionArgs& args, EvalContext& ctx) {
  // Starts at 0, the identity for gcd2. GCD of no numbers is therefore 0, and GCD(12, 18) goes 12,
  // then 6. A negative input is #NUM!, checked before truncation.
  double g = 0;
  for (double x : collectNumbersOf(args, 0, ctx)) {
    if (x < 0) throw FormulaError(errc::NUM);
    g = gcd2(g, std::trunc(x));
  }
  return num(g);
}

Value LCM(const FunctionArgs& args, EvalContext& ctx) {
  // Starts at 1, and any 0 returns 0 at once. Dividing by the gcd before multiplying keeps the
  // running value small: LCM(4, 6) goes 4, then 4 / 2 × 6 = 12.
  double l = 1;
  for (double x : collectNumbersOf(args, 0, ctx)) {
    x = std::trunc(x);
    if (x < 0) throw FormulaError(errc::NUM);
    if (x == 0) return Value::number(0);
    l = l / gcd2(l, x) * x;
  }
  return num(l);
}

Value EVEN(const FunctionArgs& args, EvalContext& ctx) {
  double x = numArg(args, 0, ctx);
  // Rounds the magnitude up to an even number and restores the sign: 3 gives 4, -1 gives -2, 2
  // stays 2, and 0 gives 0.
  double r = std::ceil(std::fabs(x) / 2) * 2;
  return num(std::copysign(r, x));
}

Value ODD(const FunctionArgs& args, EvalContext& ctx) {
  double x = numArg(args, 0, ctx);
  double a = std::fabs(x);
  // ceil((a - 1) / 2) × 2 + 1 is the first odd magnitude at or above a: 2 gives 3 and 3 stays 3.
  // For 0, ceil(-0.5) × 2 + 1 gives 1, so ODD(0) is 1.
  double r = std::ceil((a - 1) / 2) * 2 + 1;
  if (r < 1) r = 1;
  return num(std::copysign(r, x));
}

Value MROUND(const FunctionArgs& args, EvalContext& ctx) {
  double x = numArg(args, 0, ctx), m = numArg(args, 1, ctx);
  // Significance 0 gives 0 before the sign check, and opposite signs are #NUM!. The quotient is
  // rounded half away from zero through roundTo, snap included: MROUND(10, 3) is 3 × 3 = 9, and
  // MROUND(-5, -2) is 3 × -2 = -6.
  if (m == 0) return Value::number(0);
  if ((x > 0 && m < 0) || (x < 0 && m > 0)) throw FormulaError(errc::NUM);
  return num(roundTo(x / m, 0, 0) * m);
}

// CEILING(number, significance): away from zero to a multiple.
Value CEILING(const FunctionArgs& args, EvalContext& ctx) {
  // The default significance takes x's sign, so a negative x with no second argument uses -1. The
  // check on a third argument comes after both arguments are read, so their errors are reported
  // first.
  double x = numArg(args, 0, ctx), s = numArgOr(args, 1, ctx, x < 0 ? -1 : 1);
  if (args.size() > 2) throw FormulaError(errc::VALUE, "CEILING takes two arguments");
  // A zero significance or a zero number gives 0 before the sign check. A positive x with a
  // negative significance is #NUM!.
  if (s == 0 || x == 0) return Value::number(0);
  if (x > 0 && s < 0) throw FormulaError(errc::NUM);
  double q = x / s;
  double qs = std::nearbyint(q);
  // Quotients within 1e-12 (relative) of an integer are snapped first. In doubles, 1.1 / 0.1 is
  // 11.000000000000002, which would ceil to 12 and give 1.2 instead of 1.1.
  if (std::fabs(q - qs) < 1e-12 * std::max(1.0, std::fabs(q))) q = qs;
  if (x < 0 && s > 0) return num(std::ceil(q) * s);  // toward zero for negatives with positive significance
  // With both values negative, q is positive and its ceiling moves away from zero: CEILING(-2.5,
  // -1) is -3.
  return num(std::ceil(q) * s);
}

Value FLOOR(const FunctionArgs& args, EvalContext& ctx) {
  double x = numArg(args, 0, ctx), s = numArgOr(args, 1, ctx, x < 0 ? -1 : 1);
  // A third argument is an error, after those of the first two
  // (bug67784.xlsx: FLOOR(1.2,1,2) is #VALUE!, FLOOR(beta,1,2) #NAME?).
  if (args.size() > 2) throw FormulaError(errc::VALUE, "FLOOR takes two arguments");
  // Zero x gives 0 even with a zero significance, so FLOOR(0, 0) is 0 while FLOOR(5, 0) is
  // #DIV/0!.
  if (x == 0) return Value::number(0);
  if (s == 0) throw FormulaError(errc::DIV0);
  if (x > 0 && s < 0) throw FormulaError(errc::NUM);
  double q = x / s;
  double qs = std::nearbyint(q);
  // This is the same snap as in CEILING: 0.3 / 0.1 is 2.9999999999999996 and would floor to 2.
  if (std::fabs(q - qs) < 1e-12 * std::max(1.0, std::fabs(q))) q = qs;
  return num(std::floor(q) * s);
}

// CEILING.MATH(number, [significance], [mode]); FLOOR.MATH likewise.
Value CEILING_MATH(const FunctionArgs& args, EvalContext& ctx) {
  // The significance's sign is dropped, and any nonzero mode counts as set.
  double x = numArg(args, 0, ctx), s = std::fabs(numArgOr(args, 1, ctx, 1));
  bool away = numArgOr(args, 2, ctx, 0) != 0;
  if (s == 0 || x == 0) return Value::number(0);
  double q = x / s;
  // With a nonzero mode, a negative x has its magnitude rounded up: CEILING.MATH(-2.5, 1, 1) is
  // -3, against -2 from ceil(-2.5) without the mode.
  if (x < 0 && away) return num(-std::ceil(-q) * s);
  return num(std::ceil(q) * s);
}
Value FLOOR_MATH(const FunctionArgs& args, EvalContext& ctx) {
  double x = numArg(args, 0, ctx), s = std::fabs(numArgOr(args, 1, ctx, 1));
  bool away = numArgOr(args, 2, ctx, 0) != 0;
  if (s == 0 || x == 0) return Value::number(0);
  double q = x / s;
  // Here the same mode rounds a negative's magnitude down, toward zero: FLOOR.MATH(-2.5, 1, 1) is
  // -2, against -3 without it.
  if (x < 0 && away) return num(-std::floor(-q) * s);
  return num(std::floor(q) * s);
}

Value PRODUCT(const FunctionArgs& args, EvalContext& ctx) {
  auto xs = collectNumbersOf(args, 0, ctx);
  // No numbers at all gives 0, not the empty product 1.
  if (xs.empty()) return Value::number(0);
  double p = 1;
  for (double x : xs) p *= x;
  return num(p);
}

Value SUMSQ(const FunctionArgs& args, EvalContext& ctx) {
  double s = 0;
  for (double x : collectNumbersOf(args, 0, ctx)) s += x * x;
  return num(s);
}

// Two arrays of the same size, paired where both hold numbers; without any
// such pair "#DIV/0!", as Excel gives.
template <class F>
Value pairedSum(const FunctionArgs& args, EvalContext& ctx, F f) {
  Matrix a = argMatrix(args, 0, ctx), b = argMatrix(args, 1, ctx);
  // Only size() is compared, not rows and cols, so arrays with equal element counts pair up
  // position by position. Different counts are #N/A.
  if (a.size() != b.size()) throw FormulaError(errc::NA);
  double s = 0;
  size_t pairs = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // An error at any position is thrown, even where the other side holds no number.
    if (a.v[i].isError()) throw a.v[i].asError();
    if (b.v[i].isError()) throw b.v[i].asError();
    if (a.v[i].isNumber() && b.v[i].isNumber()) {
      s += f(a.v[i].num(), b.v[i].num());
      ++pairs;
    }
  }
  if (pairs == 0) throw FormulaError(errc::DIV0, "No pair of numbers");
  return num(s);
}
Value SUMX2MY2(const FunctionArgs& a, EvalContext& c) { return pairedSum(a, c, [](D x, D y) { return x * x - y * y; }); }
Value SUMX2PY2(const FunctionArgs& a, EvalContext& c) { return pairedSum(a, c, [](D x, D y) { return x * x + y * y; }); }
Value SUMXMY2(const FunctionArgs& a, EvalContext& c) { return pairedSum(a, c, [](D x, D y) { return (x - y) * (x - y); }); }

// SUMPRODUCT(array1, [array2], …)
Value SUMPRODUCT(const FunctionArgs& args, EvalContext& ctx) {
  if (args.empty()) throw FormulaError(errc::VALUE);
  std::vector<Matrix> ms;
  // Every argument becomes a matrix first. All of them must then match the first in both rows and
  // cols, else #VALUE!.
  for (size_t i = 0; i < args.size(); ++i) ms.push_back(argMatrix(args, i, ctx));
  for (const Matrix& m : ms)
    if (m.rows != ms[0].rows || m.cols != ms[0].cols) throw FormulaError(errc::VALUE, "The arrays differ in size");
  double s = 0;
  for (size_t k = 0; k < ms[0].size(); ++k) {
    double p = 1;
    for (const Matrix& m : ms) {
      const Value& v = m.v[k];
      if (v.isError()) throw v.asError();
      // Text, booleans and empties multiply as 0, zeroing the product at that position.
      p *= v.isNumber() ? v.num() : 0;
    }
    s += p;
  }
  return num(s);
}

// ---- conditional aggregates over several criteria ----

struct CriteriaSet {
  // One criteria pair: the resolved range, its sheet index from findSheet, and the parsed
  // criterion.
  struct One {
    ArgRect rect;
    size_t sheet = 0;
    Criterion crit;
  };
  std::vector<One> items;
  // Row and column spans minus one (r2 - r1, c2 - c1), shared by every range in the set. A single
  // column has w 0.
  int h = 0, w = 0;
};

CriteriaSet readCriteria(const FunctionArgs& args, size_t first, EvalContext& ctx) {
  CriteriaSet cs;
  // Needs at least one pair and an even count of arguments from `first`, so COUNTIFS(A:A) and
  // COUNTIFS(A:A,1,B:B) are #VALUE!.
  if (args.size() < first + 2 || (args.size() - first) % 2 != 0) throw FormulaError(errc::VALUE, "Criteria come in pairs");
  for (size_t i = first; i + 1 < args.size(); i += 2) {
    auto r = argRect(*args[i], ctx);
    // A criteria range must be a local reference; a value or an external reference is #VALUE!, and
    // an unknown sheet is #REF!.
    if (!r || r->external) throw FormulaError(errc::VALUE, "A criteria range must be a reference");
    auto si = ctx.evaluator.findSheet(r->sheet);
    if (!si) throw FormulaError(errc::REF);
    // The criterion argument is evaluated and parsed here, once per call, not once per cell.
    CriteriaSet::One one{*r, *si, parseCriterion(ctx.eval(*args[i + 1]))};
    int h = r->rect.r2 - r->rect.r1, w = r->rect.c2 - r->rect.c1;
    // The first range fixes the shape, and every later range must equal it in both spans.
    if (cs.items.empty()) {
      cs.h = h;
      cs.w = w;
    } else if (h != cs.h || w != cs.w) {
      throw FormulaError(errc::VALUE, "The criteria ranges differ in size");
    }
    cs.items.push_back(std::move(one));
  }
  return cs;
}

// The computed value of a row of an indexed column (empty when it holds none).
// With `from`, the search starts there and leaves it where the row is or
// would be, for callers asking for rows in increasing order.
const Value& indexedValue(const ColumnIndex& idx, int row, size_t* from = nullptr) {
  // Returned for absent rows. It is a static so that the reference stays valid; other results
  // refer into idx.values and live as long as the index.
  static const Value empty;
  // idx.rows must be ascending for lower_bound. With a cursor, positions before *from are not
  // searched, so rows must be asked for in ascending order.
  auto it = std::lower_bound(idx.rows.begin() + static_cast<std::ptrdiff_t>(from ? *from : 0), idx.rows.end(), row);
  size_t at = static_cast<size_t>(it - idx.rows.begin());
  // The cursor moves even on a miss, so the next search begins at the insertion point.
  if (from) *from = at;
  if (it == idx.rows.end() || *it != row) return empty;
  return idx.values[at];
}

// Where every criterion holds: offsets (row, col) within the shared shape.
// When one criterion of plain equality over one column narrowed the rows
// through the column index, `list` is that index's row list (alive for the
// pass) and `at` the positions in it that matched, so the caller can read
// the value column through the same list.
struct Matches {
  std::vector<std::pair<int, int>> offsets;  // filled when `list` is not set
  const std::vector<int>* list = nullptr;
  // First row of the range that `list` indexes; subtracting it from a list entry gives the row
  // offset.
  int listR1 = 0;
  // Positions within *list, not sheet rows.
  std::vector<uint32_t> at;

  size_t count() const { return list ? at.size() : offsets.size(); }
  std::vector<std::pair<int, int>> allOffsets() const {
    if (!list) return offsets;
    std::vector<std::pair<int, int>> out;
    out.reserve(at.size());
    // List entries are sheet rows, so subtracting listR1 makes offsets. All of them are in column
    // 0, because narrowing needs a single column.
    for (uint32_t n : at) out.emplace_back((*list)[n] - listR1, 0);
    return out;
  }
};

// A criterion of plain equality over one column narrows through the column
// index; the others are checked on the candidates.
Matches matchingOffsets(const CriteriaSet& cs, EvalContext& ctx, int h, int w) {
  // The shortest candidate row list so far; bestItem records the criterion it came from.
  const std::vector<int>* best = nullptr;
  std::vector<int> merged;
  bool bestShared = false;  // `best` is the index's own list, not a merged copy
  size_t bestItem = 0;
  // Stands for an equality criterion with no hits.
  static const std::vector<int> none;
  // Single columns are read through the pass's column index: a lookup in
  // its row list instead of a cell fetch per candidate.
  std::vector<const ColumnIndex*> columns(cs.items.size(), nullptr);
  // Column indexes are fetched only when the shared shape is one column wide. Otherwise `columns`
  // stays null and cells are fetched one by one.
  if (w == 0)
    for (size_t k = 0; k < cs.items.size(); ++k) {
      const auto& it = cs.items[k];
      columns[k] = &ctx.evaluator.columnIndex(it.sheet, it.rect.rect.c1, it.rect.rect.r1, it.rect.rect.r1 + h);
    }
  for (size_t k = 0; k < cs.items.size(); ++k) {
    const Criterion& c = cs.items[k].crit;
    // Only plain "=" with nonempty raw text, no wildcard and not matchNone can narrow, and only
    // over one column.
    if (w != 0 || c.op != "=" || c.wildcard || c.matchNone || c.raw.empty()) continue;
    const ColumnIndex& idx = *columns[k];
    const std::vector<int>* rows = &none;
    std::vector<int> both;
    // A numeric criterion collects rows from both the numbers and numericish maps of the index.
    // When both hit, std::merge joins them into the local `both`, ascending as long as both lists
    // are.
    if (c.number) {
      auto a = idx.numbers.find(*c.number);
      auto b = idx.numericish.find(*c.number);
      if (a != idx.numbers.end()) rows = &a->second;
      if (b != idx.numericish.end()) {
        if (rows == &none) {
          rows = &b->second;
        } else {
          std::merge(rows->begin(), rows->end(), b->second.begin(), b->second.end(), std::back_inserter(both));
          rows = &both;
        }
      }
    } else {
      // Text keys are looked up lowercased, so the match ignores case.
      auto a = idx.texts.find(lowerText(c.raw));
      if (a != idx.texts.end()) rows = &a->second;
    }
    // The shortest list wins, and the earlier criterion wins ties. The empty `none` is shortest of
    // all, so one criterion without hits leaves no candidates.
    if (!best || rows->size() < best->size()) {
      // `both` dies with this iteration, so a merged list is moved into `merged` and `best` points
      // there. bestShared tells whether `best` points into the index itself.
      bestShared = rows != &both;
      if (bestShared) {
        best = rows;
      } else {
        merged = std::move(both);
        best = &merged;
      }
      bestItem = k;
    }
  }
  Matches out;
  // A number against a numeric criterion is decided on the numbers alone
  // (what the general rule comes to for them).
  enum class Op { Other, Eq, Ne, Lt, Gt, Le, Ge };
  // One comparison kind per criterion. Non-numeric, wildcard and matchNone criteria stay Other and
  // always go through matchesCriterion.
  std::vector<Op> ops(cs.items.size(), Op::Other);
  for (size_t k = 0; k < cs.items.size(); ++k) {
    const Criterion& c = cs.items[k].crit;
    if (!c.number || c.wildcard || c.matchNone) continue;
    // The chain ends in Ge, which is taken for ">=" and for any op not named before it.
    ops[k] = c.op == "="    ? Op::Eq
             : c.op == "<>" ? Op::Ne
             : c.op == "<"  ? Op::Lt
             : c.op == ">"  ? Op::Gt
             : c.op == "<=" ? Op::Le
                            : Op::Ge;
  }
  auto numberHolds = [&](size_t k, double a) {
    double b = *cs.items[k].crit.number;
    switch (ops[k]) {
      case Op::Eq: return a == b;
      case Op::Ne: return a != b;
      case Op::Lt: return a < b;
      case Op::Gt: return a > b;
      case Op::Le: return a <= b;
      default: return a >= b;
    }
  };
  // A number meets a numeric criterion through a plain comparison. Everything else, including text
  // against a numeric criterion, goes through matchesCriterion.
  auto holds = [&](size_t k, const Value& v) {
    if (ops[k] != Op::Other && v.isNumber()) return numberHolds(k, v.num());
    return matchesCriterion(v, cs.items[k].crit);
  };
  // This path runs only when `best` is the index's own list, which lives for the pass; a merged
  // copy is local to this call.
  if (best && bestShared) {
    // The other columns' values at the candidate rows, gathered once per
    // pass for every formula that narrows through the same key.
    const int r1 = cs.items[bestItem].rect.rect.r1;
    std::vector<const GatheredColumn*> others(cs.items.size(), nullptr);
    for (size_t k = 0; k < cs.items.size(); ++k)
      if (k != bestItem) others[k] = &ctx.evaluator.gathered(*best, *columns[k], cs.items[k].rect.rect.r1 - r1);
    out.list = best;
    out.listR1 = r1;
    // One pass per criterion over its gathered column, the comparison chosen
    // once per column (the outcomes follow the data, so branches on them
    // would mostly mispredict), then the kept positions packed.
    const size_t size = best->size();
    // keep[n] stays 1 while candidate n passes every criterion so far. The narrowing criterion is
    // skipped, since its list already holds only matches.
    std::vector<unsigned char> keep(size, 1);
    for (size_t k = 0; k < cs.items.size(); ++k) {
      if (k == bestItem) continue;
      const GatheredColumn& g = *others[k];
      auto sweep = [&](auto cmp) {
        for (size_t n = 0; n < size; ++n) {
          // Numeric cells are ANDed with cmp without a branch. A non-numeric cell is decided by
          // holds, and only while it is still kept.
          if (g.isNum[n]) keep[n] &= static_cast<unsigned char>(cmp(g.nums[n]));
          else if (keep[n]) keep[n] = holds(k, *g.values[n]) ? 1 : 0;
        }
      };
      // b is read only by the numeric ops, which exist only when the criterion has a number, so
      // the fallback 0 is never compared.
      const double b = cs.items[k].crit.number.value_or(0);
      switch (ops[k]) {
        case Op::Eq: sweep([b](double a) { return a == b; }); break;
        case Op::Ne: sweep([b](double a) { return a != b; }); break;
        case Op::Lt: sweep([b](double a) { return a < b; }); break;
        case Op::Gt: sweep([b](double a) { return a > b; }); break;
        case Op::Le: sweep([b](double a) { return a <= b; }); break;
        case Op::Ge: sweep([b](double a) { return a >= b; }); break;
        case Op::Other:
          for (size_t n = 0; n < size; ++n)
            if (keep[n]) keep[n] = holds(k, *g.values[n]) ? 1 : 0;
          break;
      }
    }
    // Packs the kept positions without branching. Every n is written at `kept`, which advances
    // only when keep[n] is 1. For keep 1, 0, 1: 0 goes to slot 0, 1 to slot 1, then 2 overwrites
    // slot 1, leaving at = {0, 2}.
    out.at.resize(size);
    size_t kept = 0;
    for (size_t n = 0; n < size; ++n) {
      out.at[kept] = static_cast<uint32_t>(n);
      kept += keep[n];
    }
    out.at.resize(kept);
    return out;
  }
  // Rows are asked for in increasing order: each column's search starts
  // where the previous one ended.
  std::vector<size_t> cursor(cs.items.size(), 0);
  // `skip` names the criterion the caller already knows holds; SIZE_MAX skips none.
  auto allHold = [&](int i, int j, size_t skip) {
    for (size_t k = 0; k < cs.items.size(); ++k) {
      if (k == skip) continue;
      const auto& it = cs.items[k];
      // Indexed columns exist only for w 0, where j is always 0.
      bool ok = columns[k] ? holds(k, indexedValue(*columns[k], it.rect.rect.r1 + i, &cursor[k]))
                           : holds(k, ctx.getComputed(it.rect.sheet, it.rect.rect.r1 + i, it.rect.rect.c1 + j));
      if (!ok) return false;
    }
    return true;
  };
  // Narrowing went through a merged copy. Each candidate row becomes an offset from the narrowing
  // range's top and is checked against the other criteria.
  if (best) {
    for (int row : *best) {
      int i = row - cs.items[bestItem].rect.rect.r1;
      if (allHold(i, 0, bestItem)) out.offsets.emplace_back(i, 0);
    }
    return out;
  }
  // A full scan over the shape (a whole column stops at the last used row).
  int lastRow = 0;
  // The scan height is the largest used extent over all criteria sheets, measured from the first
  // range's top row and capped by h. A whole column from row 0 with data to row 99 scans 100 rows.
  // When the data ends above the range, one row is still checked.
  for (const auto& it : cs.items) lastRow = std::max(lastRow, ctx.evaluator.usedExtent(it.sheet).first);
  int rows = std::min(h, std::max(0, lastRow - cs.items[0].rect.rect.r1)) + 1;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j <= w; ++j)
      if (allHold(i, j, SIZE_MAX)) out.offsets.emplace_back(i, j);
  return out;
}

struct Picked {
  std::vector<double> nums;
};

// Reads the criteria from firstCrit on, then the value range at valueArg. That range may be
// external but must match the criteria shape.
Picked pickValues(const FunctionArgs& args, size_t valueArg, size_t firstCrit, EvalContext& ctx) {
  CriteriaSet cs = readCriteria(args, firstCrit, ctx);
  auto vr = argRect(*args[valueArg], ctx);
  if (!vr) throw FormulaError(errc::VALUE, "The value range must be a reference");
  if (vr->rect.r2 - vr->rect.r1 != cs.h || vr->rect.c2 - vr->rect.c1 != cs.w)
    throw FormulaError(errc::VALUE, "The ranges differ in size");
  Picked p;
  Matches m = matchingOffsets(cs, ctx, cs.h, cs.w);
  const ColumnIndex* column = nullptr;
  // The value column is read through a column index only for a one-column local range. Even then,
  // the matches must have come through an index list or number more than 16; otherwise each
  // matched cell is fetched.
  if (cs.w == 0 && !vr->external && (m.list || m.count() > 16))
    if (auto si = ctx.evaluator.findSheet(vr->sheet))
      column = &ctx.evaluator.columnIndex(*si, vr->rect.c1, vr->rect.r1, vr->rect.r2);
  p.nums.reserve(m.count());
  if (column && m.list) {
    // Values come through the same candidate list, shifted to the value range. Numbers are kept,
    // errors thrown, and other values passed over.
    const GatheredColumn& g = ctx.evaluator.gathered(*m.list, *column, vr->rect.r1 - m.listR1);
    for (uint32_t n : m.at) {
      if (g.isNum[n]) {
        p.nums.push_back(g.nums[n]);
      } else if (g.values[n]->isError()) {
        throw g.values[n]->asError();
      }
    }
    return p;
  }
  // Each matched offset is read from the index or fetched. Errors are thrown and only numbers are
  // collected.
  for (auto [i, j] : m.allOffsets()) {
    Value v = column ? indexedValue(*column, vr->rect.r1 + i)
                     : ctx.getComputed(vr->sheet, vr->rect.r1 + i, vr->rect.c1 + j, vr->external);
    if (v.isError()) throw v.asError();
    if (v.isNumber()) p.nums.push_back(v.num());
  }
  return p;
}

// The value range is argument 0 and criteria pairs start at 1; no matches sum to 0.
Value SUMIFS(const FunctionArgs& args, EvalContext& ctx) {
  double s = 0;
  for (double x : pickValues(args, 0, 1, ctx).nums) s += x;
  return num(s);
}
Value AVERAGEIFS(const FunctionArgs& args, EvalContext& ctx) {
  auto p = pickValues(args, 0, 1, ctx);
  if (p.nums.empty()) throw FormulaError(errc::DIV0);
  return num(std::accumulate(p.nums.begin(), p.nums.end(), 0.0) / static_cast<double>(p.nums.size()));
}
// No matched numbers gives 0, for MAXIFS and MINIFS alike.
Value MAXIFS(const FunctionArgs& args, EvalContext& ctx) {
  auto p = pickValues(args, 0, 1, ctx);
  return p.nums.empty() ? Value::number(0) : num(*std::max_element(p.nums.begin(), p.nums.end()));
}
Value MINIFS(const FunctionArgs& args, EvalContext& ctx) {
  auto p = pickValues(args, 0, 1, ctx);
  return p.nums.empty() ? Value::number(0) : num(*std::min_element(p.nums.begin(), p.nums.end()));
}
// Counts matches without any value range; the criteria start at argument 0.
Value COUNTIFS(const FunctionArgs& args, EvalContext& ctx) {
  CriteriaSet cs = readCriteria(args, 0, ctx);
  return Value::number(static_cast<double>(matchingOffsets(cs, ctx, cs.h, cs.w).count()));
}
// AVERAGEIF(range, criteria, [average_range])
Value AVERAGEIF(const FunctionArgs& args, EvalContext& ctx) {
  if (args.size() < 2) throw FormulaError(errc::VALUE);
  auto r = argRect(*args[0], ctx);
  if (!r) throw FormulaError(errc::VALUE);
  // Rewrites the arguments as (average range, criteria range, criteria) so that readCriteria takes
  // the pair from index 1. A missing or Missing third argument falls back to the criteria range.
  FunctionArgs re{given(args, 2) ? args[2] : args[0], args[0], args[1]};
  auto vr = argRect(*re[0], ctx);
  if (!vr) throw FormulaError(errc::VALUE);
  // The average range takes the shape of the criteria range.
  auto p = [&] {
    CriteriaSet cs = readCriteria(re, 1, ctx);
    Picked out;
    for (auto [i, j] : matchingOffsets(cs, ctx, cs.h, cs.w).allOffsets()) {
      // Only vr's top-left corner is used, with the criteria offsets added to it. B1 alone as the
      // average range therefore reads as many cells as the criteria range spans.
      Value v = ctx.getComputed(vr->sheet, vr->rect.r1 + i, vr->rect.c1 + j, vr->external);
      // Non-numbers, errors included, are passed over here rather than thrown.
      if (v.isNumber()) out.nums.push_back(v.num());
    }
    return out;
  }();
  if (p.nums.empty()) throw FormulaError(errc::DIV0);
  return num(std::accumulate(p.nums.begin(), p.nums.end(), 0.0) / static_cast<double>(p.nums.size()));
}

// COUNTBLANK(range): empty cells and empty texts.
Value COUNTBLANK(const FunctionArgs& args, EvalContext& ctx) {
  if (!hasArg(args, 0)) throw FormulaError(errc::VALUE);
  double empties = 0, blanks = 0;
  // forEachArgValue fills `empties` through its last parameter, and the callback counts each blank
  // value it is given; the result is their sum.
  forEachArgValue(*args[0], ctx, [&](const Value& v) {
    if (v.isBlank()) ++blanks;
  }, &empties);
  return Value::number(empties + blanks);
}

}  // namespace

// SUBTOTAL(function_num, ref1, …): 1-11 and 101-111; cells holding SUBTOTAL
// or AGGREGATE formulas are left out.
Value SUBTOTAL(const FunctionArgs& args, EvalContext& ctx) {
  // function_num is truncated toward zero: 109.9 becomes 109, which skips hidden rows and then
  // acts as 9. An argument of 100 leaves 0 and is #VALUE!.
  int f = static_cast<int>(numArg(args, 0, ctx));
  bool skipHidden = f > 100;
  if (f > 100) f -= 100;
  if (f < 1 || f > 11) throw FormulaError(errc::VALUE);
  std::vector<Value> vals;
  for (size_t i = 1; i < args.size(); ++i) {
    // A reference argument may have several areas. A non-reference argument is #VALUE!, and an
    // unknown sheet is #REF!.
    auto areas = argAreas(*args[i], ctx);
    if (!areas) throw FormulaError(errc::VALUE, "SUBTOTAL needs references");
    for (const ArgRect& a : *areas) {
      auto si = ctx.evaluator.findSheet(a.sheet);
      if (!si) throw FormulaError(errc::REF);
      forEachOccupiedValue(ctx, a, [&](int row, int col, const Value& v) {
        const Sheet& s = ctx.workbook.sheets[*si];
        const Cell* c = s.cell(row, col);
        if (c && c->hasFormula()) {
          std::string up = c->formula.str();
          // The formula text is uppercased so the search ignores case. The names may appear
          // anywhere in it, so a cell holding =1+subtotal(9,A1) is left out too.
          for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
          if (up.find("SUBTOTAL(") != std::string::npos || up.find("AGGREGATE(") != std::string::npos) return;
        }
        if (skipHidden) {
          // Only row records are checked: a hidden row skips its cells, while rows without a
          // record count.
          auto it = s.rows->find(row);
          if (it != s.rows->end() && it->second.hidden) return;
        }
        vals.push_back(v);
      });
    }
  }
  std::vector<double> xs;
  double counta = 0;
  for (const Value& v : vals) {
    // Errors are thrown except for codes 2 and 3, which only count.
    if (v.isError() && f != 2 && f != 3) throw v.asError();
    if (v.isNumber()) xs.push_back(v.num());
    // counta counts every non-empty value, including text, booleans and errors.
    if (!v.isEmpty()) ++counta;
  }
  auto sum = [&] { return std::accumulate(xs.begin(), xs.end(), 0.0); };
  double n = static_cast<double>(xs.size());
  // The sample form divides by n - 1 and needs two numbers; the population form divides by n and
  // needs one. Fewer is #DIV/0!.
  auto var = [&](bool sample) {
    if (n < (sample ? 2 : 1)) throw FormulaError(errc::DIV0);
    double m = sum() / n, ss = 0;
    for (double x : xs) ss += (x - m) * (x - m);
    return ss / (sample ? n - 1 : n);
  };
  // Code 1 is the average, 2 the count of numbers, and 3 the count of non-empty values. Codes 4 to
  // 6 are max, min and product, each 0 with no numbers. Codes 7 and 8 are the sample and
  // population standard deviations, 9 the sum, and 10 and 11 the sample and population variances.
  switch (f) {
    case 1:
      if (xs.empty()) throw FormulaError(errc::DIV0);
      return num(sum() / n);
    case 2: return Value::number(n);
    case 3: return Value::number(counta);
    case 4: return Value::number(xs.empty() ? 0 : *std::max_element(xs.begin(), xs.end()));
    case 5: return Value::number(xs.empty() ? 0 : *std::min_element(xs.begin(), xs.end()));
    case 6: {
      double p = xs.empty() ? 0 : 1;
      for (double x : xs) p *= x;
      return num(p);
    }
    case 7: return num(std::sqrt(var(true)));
    case 8: return num(std::sqrt(var(false)));
    case 9: return num(sum());
    case 10: return num(var(true));
    default: return num(var(false));
  }
}

// Registers each function under its name. CEILING.PRECISE and ISO.CEILING share CEILING_MATH, and
// FLOOR.PRECISE shares FLOOR_MATH, so their arguments are read the same way.
void addMathFunctions(FunctionTable& t) {
  t.insert({{"INT", INT},         {"SQRT", SQRT},       {"EXP", EXP},           {"LN", LN},
            {"LOG10", LOG10},     {"LOG", LOG},         {"SIN", SIN},           {"COS", COS},
            {"TAN", TAN},         {"ASIN", ASIN},       {"ACOS", ACOS},         {"ATAN", ATAN},
            {"ATAN2", ATAN2},     {"SINH", SINH},       {"COSH", COSH},         {"TANH", TANH},
            {"ASINH", ASINH},     {"ACOSH", ACOSH},     {"ATANH", ATANH},       {"DEGREES", DEGREES},
            {"RADIANS", RADIANS}, {"SIGN", SIGN},       {"SQRTPI", SQRTPI},     {"ROUNDUP", ROUNDUP},
            {"ROUNDDOWN", ROUNDDOWN}, {"TRUNC", TRUNC}, {"MOD", MOD},           {"POWER", POWER},
            {"PI", PI},           {"RAND", RAND},       {"RANDBETWEEN", RANDBETWEEN}, {"FACT", FACT},
            {"FACTDOUBLE", FACTDOUBLE}, {"COMBIN", COMBIN}, {"PERMUT", PERMUT}, {"GCD", GCD},
            {"LCM", LCM},         {"EVEN", EVEN},       {"ODD", ODD},           {"MROUND", MROUND},
            {"CEILING", CEILING}, {"FLOOR", FLOOR},     {"CEILING.MATH", CEILING_MATH},
            {"FLOOR.MATH", FLOOR_MATH}, {"CEILING.PRECISE", CEILING_MATH}, {"FLOOR.PRECISE", FLOOR_MATH},
            {"ISO.CEILING", CEILING_MATH}, {"PRODUCT", PRODUCT}, {"SUMSQ", SUMSQ}, {"SUMX2MY2", SUMX2MY2},
            {"SUMX2PY2", SUMX2PY2}, {"SUMXMY2", SUMXMY2}, {"SUMPRODUCT", SUMPRODUCT}, {"SUMIFS", SUMIFS},
            {"COUNTIFS", COUNTIFS}, {"AVERAGEIFS", AVERAGEIFS}, {"AVERAGEIF", AVERAGEIF}, {"MAXIFS", MAXIFS},
            {"MINIFS", MINIFS},   {"COUNTBLANK", COUNTBLANK}, {"SUBTOTAL", SUBTOTAL}});
}

}  // namespace ll::fn
