// Number ↔ text conversions that must not depend on the process locale
// (the desktop host calls setlocale, which would change strtod and printf).
#pragma once

#include <string>
#include <string_view>

namespace ll {

// The value of a decimal literal already checked by the caller (digits, an
// optional point and fraction, an optional exponent). Overflow gives infinity.
double parseDecimal(std::string_view literal);

// Shortest decimal digits that read back as the same double: plain notation
// when 1e-6 <= |x| < 1e21, else mantissa, "e", sign and exponent (1e+21,
// 1.5e-7). Negative zero gives "0".
std::string numberText(double x);

}  // namespace ll
