// Reading the usual decimal text of numbers exactly, without the C
// library: the cell reader takes nearly every number this way, and in the
// WebAssembly build the library's own strtod works in software long double.
#pragma once

#include <cstdint>

namespace ll {

// A plain decimal ([-]digits[.digits][e[+-]digits]) with at most 15
// significant digits and a power of ten within 22 is the correctly rounded
// product or quotient of two exactly representable doubles (Clinger's fast
// path), the same double from_chars gives. That covers nearly every number
// a workbook holds. Anything else: false. `end` is where the number stops;
// `exponent` allows the e part.
inline bool fastDecimal(const char* first, const char* last, bool exponent, double& value, const char*& end) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = first;
  bool negative = p != last && *p == '-';
  if (negative) ++p;
  uint64_t mantissa = 0;
  int digits = 0, scale = 0;
  bool any = false;
  auto take = [&](char c, bool fraction) {
    any = true;
    if (fraction) --scale;
    if (mantissa == 0 && c == '0') return true;  // leading zeros are not significant
    if (++digits > 15) return false;
    mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
    return true;
  };
  for (; p != last && *p >= '0' && *p <= '9'; ++p)
    if (!take(*p, false)) return false;
  if (p != last && *p == '.') {
    ++p;
    for (; p != last && *p >= '0' && *p <= '9'; ++p)
      if (!take(*p, true)) return false;
  }
  if (!any) return false;
  if (exponent && p != last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool minus = q != last && *q == '-';
    if (q != last && (*q == '-' || *q == '+')) ++q;
    if (q != last && *q >= '0' && *q <= '9') {
      int e = 0;
      for (; q != last && *q >= '0' && *q <= '9'; ++q) {
        if (e > 1000) return false;
        e = e * 10 + (*q - '0');
      }
      scale += minus ? -e : e;
      p = q;
    }
  }
  double v = static_cast<double>(mantissa);
  if (mantissa != 0) {
    if (scale < -22 || scale > 22) return false;
    v = scale >= 0 ? v * kPow10[scale] : v / kPow10[-scale];
  }
  value = negative ? -v : v;
  end = p;
  return true;
}

}  // namespace ll
