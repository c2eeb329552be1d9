#include "engine/formula/numbers.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef __EMSCRIPTEN__
#include <charconv>
#endif

namespace ll {

double parseDecimal(std::string_view literal) {
#ifdef __EMSCRIPTEN__
  // The WebAssembly C library always runs in the "C" locale, and its libc++
  // has no floating-point from_chars.
  std::string s(literal);
  return std::strtod(s.c_str(), nullptr);
#else
  double v = 0;
  auto r = std::from_chars(literal.data(), literal.data() + literal.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value unset on overflow or underflow.
    bool tiny = false;
    auto e = literal.find_first_of("eE");
    if (e != std::string_view::npos && e + 1 < literal.size() && literal[e + 1] == '-') tiny = true;
    return tiny ? 0.0 : HUGE_VAL;
  }
  return v;
#endif
}

namespace {

// Shortest round-trip digits and decimal exponent: x = 0.d1d2d3... × 10^exp10
// is avoided; instead digits "d1d2..." with `point` = position of the decimal
// point relative to the first digit (x = d1.d2d3 × 10^(point-1)).
void shortestDigits(double x, std::string& digits, int& point) {
  char buf[64];
#ifdef __EMSCRIPTEN__
  // No floating-point to_chars here, and printing and reading back are slow
  // in this C library, so whole numbers are written as integers and others
  // first at 15 significant digits: when that reads back, it is the
  // shortest form padded with zeros (a double is far finer than that grid),
  // which the stripping below removes. Only the rest needs 16 or 17.
  // Subnormal numbers carry fewer digits than that and take the long way.
  if (x < 1e15 && x == std::floor(x)) {
    digits = std::to_string(static_cast<long long>(x));
    point = static_cast<int>(digits.size());
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return;
  }
  int n = 0;
  for (int prec = x < DBL_MIN ? 0 : 14; prec <= 17; ++prec) {
    n = std::snprintf(buf, sizeof buf, "%.*e", prec, x);
    if (std::strtod(buf, nullptr) == x) break;
  }
  std::string s(buf, n);
#else
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string s(buf, r.ptr);
#endif
  // s is "d[.ddd]e[+-]XX"
  auto e = s.find('e');
  std::string mant = s.substr(0, e);
  int exp = std::atoi(s.c_str() + e + 1);
  digits.clear();
  for (char c : mant)
    if (c != '.') digits.push_back(c);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  point = exp + 1;
}

}  // namespace

std::string numberText(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  if (x == 0) return "0";
  std::string sign = x < 0 ? "-" : "";
  double a = std::fabs(x);
  std::string digits;
  int point = 0;
  shortestDigits(a, digits, point);
  int k = static_cast<int>(digits.size());
  if (a >= 1e-6 && a < 1e21) {
    if (point >= k) return sign + digits + std::string(point - k, '0');
    if (point > 0) return sign + digits.substr(0, point) + "." + digits.substr(point);
    return sign + "0." + std::string(-point, '0') + digits;
  }
  int exp = point - 1;
  std::string m = digits.substr(0, 1);
  if (k > 1) m += "." + digits.substr(1);
  return sign + m + "e" + (exp < 0 ? "-" : "+") + std::to_string(exp < 0 ? -exp : exp);
}

}  // namespace ll
