// Time-value-of-money functions: PMT, PV, FV, NPER, RATE, NPV, IRR.
#include <cmath>

#include "engine/formula/functions_impl.h"

namespace ll::fn {

namespace {

// Money paid out is negative: pv grows by (1 + r)^n and payments by the annuity factor, one period
// more when type is 1. Rate 0 uses plain sums to avoid dividing by zero.
double fvOf(double r, double n, double pmt, double pv, int type) {
  if (r == 0) return -(pv + pmt * n);
  double g = std::pow(1 + r, n);
  return -(pv * g + pmt * (1 + r * type) * (g - 1) / r);
}

// Solves fvOf for the payment; at rate 0 a loan of 1000 over 10 periods pays -(1000 + 0) / 10 =
// -100. Zero periods fail with #NUM!.
Value PMT(const FunctionArgs& args, EvalContext& ctx) {
  double r = numArg(args, 0, ctx), n = numArg(args, 1, ctx), pv = numArg(args, 2, ctx);
  double fv = numArgOr(args, 3, ctx, 0);
  int type = numArgOr(args, 4, ctx, 0) != 0 ? 1 : 0;
  if (n == 0) throw FormulaError(errc::NUM);
  if (r == 0) return num(-(pv + fv) / n);
  double g = std::pow(1 + r, n);
  return num(-(pv * g + fv) * r / ((1 + r * type) * (g - 1)));
}

Value FV(const FunctionArgs& args, EvalContext& ctx) {
  double r = numArg(args, 0, ctx), n = numArg(args, 1, ctx), pmt = numArg(args, 2, ctx);
  double pv = numArgOr(args, 3, ctx, 0);
  int type = numArgOr(args, 4, ctx, 0) != 0 ? 1 : 0;
  return num(fvOf(r, n, pmt, pv, type));
}

Value PV(const FunctionArgs& args, EvalContext& ctx) {
  double r = numArg(args, 0, ctx), n = numArg(args, 1, ctx), pmt = numArg(args, 2, ctx);
  double fv = numArgOr(args, 3, ctx, 0);
  int type = numArgOr(args, 4, ctx, 0) != 0 ? 1 : 0;
  if (r == 0) return num(-(fv + pmt * n));
  double g = std::pow(1 + r, n);
  return num(-(fv + pmt * (1 + r * type) * (g - 1) / r) / g);
}

// With x = (a - fv) / (a + pv) the equation becomes (1 + r)^n = x, solved by logarithms; x at or
// below 0 has no real solution, hence #NUM!.
Value NPER(const FunctionArgs& args, EvalContext& ctx) {
  double r = numArg(args, 0, ctx), pmt = numArg(args, 1, ctx), pv = numArg(args, 2, ctx);
  double fv = numArgOr(args, 3, ctx, 0);
  int type = numArgOr(args, 4, ctx, 0) != 0 ? 1 : 0;
  if (r == 0) {
    if (pmt == 0) throw FormulaError(errc::NUM);
    return num(-(pv + fv) / pmt);
  }
  double a = pmt * (1 + r * type) / r;
  double x = (a - fv) / (a + pv);
  if (x <= 0) throw FormulaError(errc::NUM);
  return num(std::log(x) / std::log(1 + r));
}

// Newton's method on fvOf(r) - fv from the guess (default 0.1), with a central-difference slope
// whose step scales with |r|; it returns once a step is below 1e-10 and fails with #NUM! after 100
// steps or on a flat or non-finite slope.
Value RATE(const FunctionArgs& args, EvalContext& ctx) {
  double n = numArg(args, 0, ctx), pmt = numArg(args, 1, ctx), pv = numArg(args, 2, ctx);
  double fv = numArgOr(args, 3, ctx, 0);
  int type = numArgOr(args, 4, ctx, 0) != 0 ? 1 : 0;
  double r = numArgOr(args, 5, ctx, 0.1);
  for (int i = 0; i < 100; ++i) {
    double f = fvOf(r, n, pmt, pv, type) - fv;
    double h = 1e-7 * std::max(1.0, std::fabs(r));
    double d = (fvOf(r + h, n, pmt, pv, type) - fvOf(r - h, n, pmt, pv, type)) / (2 * h);
    if (d == 0 || !std::isfinite(d)) break;
    double next = r - f / d;
    if (!std::isfinite(next)) break;
    if (std::fabs(next - r) < 1e-10) return num(next);
    r = next;
  }
  throw FormulaError(errc::NUM);
}

// The first value is discounted one period: at rate 0.1, values 110 and 121 give 100 + 100 = 200.
Value NPV(const FunctionArgs& args, EvalContext& ctx) {
  double r = numArg(args, 0, ctx);
  if (r == -1) throw FormulaError(errc::DIV0);
  auto xs = collectNumbersOf(args, 1, ctx);
  double s = 0, f = 1;
  for (double x : xs) {
    f *= 1 + r;
    s += x / f;
  }
  return num(s);
}

// Newton's method on the NPV of the first argument's numbers, the first flow undiscounted;
// argument 1 is the guess. Without both a positive and a negative flow there is no root, so #NUM!.
Value IRR(const FunctionArgs& args, EvalContext& ctx) {
  FunctionArgs one{args.at(0)};
  auto xs = collectNumbersOf(one, 0, ctx);
  double r = numArgOr(args, 1, ctx, 0.1);
  bool pos = false, neg = false;
  for (double x : xs) {
    pos = pos || x > 0;
    neg = neg || x < 0;
  }
  if (!pos || !neg) throw FormulaError(errc::NUM);
  for (int i = 0; i < 100; ++i) {
    double f = 0, d = 0, g = 1;
    for (size_t k = 0; k < xs.size(); ++k) {
      f += xs[k] / g;
      // The slope of x / (1 + r)^k is -k x / (1 + r)^(k + 1).
      d -= static_cast<double>(k) * xs[k] / (g * (1 + r));
      g *= 1 + r;
    }
    if (d == 0) break;
    double next = r - f / d;
    if (!std::isfinite(next)) break;
    if (std::fabs(next - r) < 1e-10) return num(next);
    r = next;
  }
  throw FormulaError(errc::NUM);
}

}  // namespace

void addFinancialFunctions(FunctionTable& t) {
  t.insert({{"PMT", PMT}, {"FV", FV}, {"PV", PV}, {"NPER", NPER}, {"RATE", RATE}, {"NPV", NPV}, {"IRR", IRR}});
}

}  // namespace ll::fn
