// Fills gaps of the C++ library that ships with the WebAssembly toolchain
// (Debian's emscripten 3.1.6 carries libc++ 13): std::bit_cast and the
// floating-point std::to_chars / std::from_chars, which the native standard
// library has. The WebAssembly build force-includes this header into every
// engine source file, so engine code stays plain C++20. The results match
// the native library (libstdc++) character for character; see
// libcxx_compat_test.cpp. Can go once the toolchain has libc++ 20 or later.
#pragma once

#include <version>

#if defined(__EMSCRIPTEN__) && defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000

#include <cerrno>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <type_traits>

#include "../model/fast_decimal.h"

namespace std {

// Has the standard's constraints (equal sizes, both types trivially copyable) and leaves the copy
// to the compiler builtin, so it can still be used in constant expressions.
template <class To, class From>
  requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}

}  // namespace std

namespace ll::compat {

// Copies the text without a terminating NUL. When it does not fit, nothing is written and the
// result is {last, value_too_large}: "123456" into a four-character buffer returns ptr == last.
inline std::to_chars_result copyOut(char* first, char* last, const std::string& s) {
  if (static_cast<size_t>(last - first) < s.size()) return {last, std::errc::value_too_large};
  std::memcpy(first, s.data(), s.size());
  return {first + s.size(), std::errc{}};
}

// Measures with a null buffer first, then formats into a string one longer for snprintf's NUL and
// trims that NUL off. For "%.*e", 2 and 1234.5, the first call returns 8 and the text is
// "1.23e+03".
inline std::string printfText(const char* fmt, int precision, double v) {
  int n = std::snprintf(nullptr, 0, fmt, precision, v);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), fmt, precision, v);
  s.resize(static_cast<size_t>(n));
  return s;
}

// Always a sign and at least two digits, as printf writes them: 5 gives "e+05", -320 gives
// "e-320".
inline std::string exponentText(int exp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
  return buf;
}

// The fewest significant digits that read back as the same value: digits
// without a point, and the decimal exponent of the first digit.
template <class T>
void shortestDigits(T v, std::string& digits, int& exp10) {
  std::string text;
  // Tries 1 to 17 significant digits and stops at the first text that reads back equal in T's own
  // precision (strtof for float). 0.1 stops at p = 1 with "1e-01"; 2.0/3 stops at p = 16.
  for (int p = 1; p <= 17; ++p) {
    text = printfText("%.*e", p - 1, static_cast<double>(v));
    T back;
    if constexpr (std::is_same_v<T, float>) {
      back = std::strtof(text.c_str(), nullptr);
    } else {
      back = std::strtod(text.c_str(), nullptr);
    }
    if (back == v) break;
  }
  // Keeps the digit characters before 'e', dropping the point, and reads the signed exponent after
  // it: "6.666666666666666e-01" gives digits "6666666666666666" and exp10 -1.
  size_t e = text.find('e');
  digits.clear();
  for (size_t i = 0; i < e; ++i) {
    if (text[i] >= '0' && text[i] <= '9') digits += text[i];
  }
  exp10 = std::atoi(text.c_str() + e + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// digits must not be empty. The point appears only with more than one digit: "425" with 1 gives
// "4.25e+01", and "1" with -1 gives "1e-01".
inline std::string scientificText(const std::string& digits, int exp10) {
  std::string s(1, digits[0]);
  if (digits.size() > 1) s += "." + digits.substr(1);
  return s + exponentText(exp10);
}

// Three cases. If the digits end left of the point, printf writes the value (1e6: one digit, exp10
// 6, gives "1000000"). If the point falls among the digits, it is placed there ("425", exp10 1
// gives "42.5"). If all digits lie right of it, zeros are padded ("15", exp10 -7 gives
// "0.00000015").
inline std::string fixedText(double magnitude, const std::string& digits, int exp10) {
  const int n = static_cast<int>(digits.size());
  // Large integers are written with their exact digits, as the native library does.
  if (exp10 + 1 > n) return printfText("%.*f", 0, magnitude);
  if (exp10 >= 0) {
    std::string s = digits.substr(0, static_cast<size_t>(exp10) + 1);
    if (exp10 + 1 < n) s += "." + digits.substr(static_cast<size_t>(exp10) + 1);
    return s;
  }
  return "0." + std::string(static_cast<size_t>(-exp10 - 1), '0') + digits;
}

// A negative precision is handed to printf, which treats it as absent and writes as many hex
// digits as the value needs. The "0x" is stripped: 255 with precision 2 becomes "1.fep+7".
inline std::string hexText(double magnitude, int precision) {
  std::string s = precision < 0 ? printfText("%.*a", -1, magnitude) : printfText("%.*a", precision, magnitude);
  if (s.compare(0, 2, "0x") == 0) s.erase(0, 2);
  return s;
}

// plain: the overload without a format (shortest of fixed and scientific).
template <class T>
std::to_chars_result toChars(char* first, char* last, T value, std::chars_format fmt, bool plain,
                             int precision, bool hasPrecision) {
  // The sign comes from signbit, so -0.0 and a negative NaN also get their "-". Every branch below
  // formats only the magnitude, and the "-" is prepended at the end.
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(static_cast<double>(value));
  std::string body;
  // NaN and infinity ignore format and precision and are written in lower case.
  if (std::isnan(value)) {
    body = "nan";
  } else if (std::isinf(value)) {
    body = "inf";
  } else if (hasPrecision) {
    // A negative precision means 6: 0.5 in general format goes through "%.6g" and gives "0.5".
    if (precision < 0) precision = 6;
    switch (fmt) {
      case std::chars_format::fixed:
        body = printfText("%.*f", precision, magnitude);
        break;
      case std::chars_format::scientific:
        body = printfText("%.*e", precision, magnitude);
        break;
      case std::chars_format::hex:
        body = hexText(magnitude, precision);
        break;
      default:
        body = printfText("%.*g", precision, magnitude);
        break;
    }
  } else if (fmt == std::chars_format::hex && !plain) {
    body = hexText(magnitude, -1);
  } else {
    std::string digits;
    int exp10 = 0;
    // Zero is set directly to digit "0" with exponent 0, giving "0" in fixed and "0e+00" in
    // scientific.
    if (magnitude == 0) {
      digits = "0";
    } else {
      // Casting back to T makes a float search for digits that read back as that float, not as its
      // double widening.
      shortestDigits(static_cast<T>(magnitude), digits, exp10);
    }
    // The shorter text wins and a tie goes to fixed. 123456 gives "123456" (6) over "1.23456e+05"
    // (11). 1e6 gives "1e+06" (5) over "1000000" (7), and 1e-4 gives "1e-04" over "0.0001".
    if (plain) {
      std::string f = fixedText(magnitude, digits, exp10);
      std::string s = scientificText(digits, exp10);
      body = f.size() <= s.size() ? f : s;
    } else if (fmt == std::chars_format::fixed) {
      body = fixedText(magnitude, digits, exp10);
    } else if (fmt == std::chars_format::scientific) {
      body = scientificText(digits, exp10);
    } else {
      // As printf's %g with precision 6, but with the shortest digits.
      body = exp10 < -4 || exp10 >= 6 ? scientificText(digits, exp10) : fixedText(magnitude, digits, exp10);
    }
  }
  // The sign counts towards the length that copyOut checks against the buffer.
  return copyOut(first, last, negative ? "-" + body : body);
}

// Returns the end of the consumed characters in ptr. On failure, value is left as it was, and ptr
// is first unless the number was out of range.
template <class T>
std::from_chars_result fromChars(const char* first, const char* last, T& value, std::chars_format fmt) {
  if constexpr (std::is_same_v<T, double>) {
    // For double in general or fixed format, fastDecimal gets the first try, and its result is
    // used only when it reports success. Otherwise the strtod path below parses the same text.
    // Text starting with '+' skips this so that it is rejected below.
    if ((fmt == std::chars_format::general || fmt == std::chars_format::fixed) && first != last && first[0] != '+') {
      double v = 0;
      const char* end = nullptr;
      if (ll::fastDecimal(first, last, fmt == std::chars_format::general, v, end)) {
        value = v;
        return {end, std::errc{}};
      }
    }
  }
  const char* p = first;
  // At most one leading '-' is allowed. An empty input or a lone "-" leaves p at last and is
  // rejected.
  if (p != last && *p == '-') ++p;
  // strtod would also take leading space, '+' and "0x"; from_chars takes none of them.
  if (p == last || *p == '+' || std::isspace(static_cast<unsigned char>(*p))) {
    return {first, std::errc::invalid_argument};
  }
  // strtod needs NUL-terminated text, and [first, last) need not be, so the range is copied.
  std::string text(first, last);
  if (fmt == std::chars_format::hex) {
    // strtod reads hex only after a "0x", which is inserted after the sign. "1p3" becomes "0x1p3"
    // and reads as 8; used is cut back by 2 further down, to 3.
    text.insert(static_cast<size_t>(p - first), "0x");
  } else {
    // Outside hex format, everything from the first 'x' on is cut off, so "0x1p3" is read as "0"
    // and consumes one character.
    size_t hex = text.find_first_of("xX");
    if (hex != std::string::npos) text.resize(hex);
    if (fmt == std::chars_format::fixed) {
      // Fixed format takes no exponent: "2.5e3" is cut to "2.5", giving 2.5 with three characters
      // used.
      size_t e = text.find_first_of("eE");
      if (e != std::string::npos) text.resize(e);
    } else if (fmt == std::chars_format::scientific && text.find_first_of("eE") == std::string::npos) {
      // Scientific format requires an exponent. Without one, only text containing an i or n letter
      // (inf, nan) goes on to strtod, so "2.5" is rejected.
      bool special = text.find_first_of("iInN") != std::string::npos;
      if (!special) return {first, std::errc::invalid_argument};
    }
  }
  char* end = nullptr;
  // strtod sets errno only on a range error, so it is cleared first.
  errno = 0;
  T parsed;
  if constexpr (std::is_same_v<T, float>) {
    parsed = std::strtof(text.c_str(), &end);
  } else {
    parsed = std::strtod(text.c_str(), &end);
  }
  // These are the characters strtod consumed in the copy, which match those of the input apart
  // from the inserted "0x".
  size_t used = static_cast<size_t>(end - text.c_str());
  if (used == 0) return {first, std::errc::invalid_argument};
  if (fmt == std::chars_format::hex) used -= 2;
  // strtod also flags subnormal results, which from_chars returns as values.
  if (errno == ERANGE && (parsed == 0 || std::isinf(parsed))) {
    return {first + used, std::errc::result_out_of_range};
  }
  value = parsed;
  return {first + used, std::errc{}};
}

}  // namespace ll::compat

namespace std {

// Without a format: the shorter of fixed and scientific, built from the shortest round-trip
// digits.
inline to_chars_result to_chars(char* first, char* last, double value) {
  return ll::compat::toChars(first, last, value, chars_format::general, true, 0, false);
}
inline to_chars_result to_chars(char* first, char* last, float value) {
  return ll::compat::toChars(first, last, value, chars_format::general, true, 0, false);
}
// With a format but no precision: shortest round-trip digits in that format, or exact hex.
inline to_chars_result to_chars(char* first, char* last, double value, chars_format fmt) {
  return ll::compat::toChars(first, last, value, fmt, false, 0, false);
}
inline to_chars_result to_chars(char* first, char* last, float value, chars_format fmt) {
  return ll::compat::toChars(first, last, value, fmt, false, 0, false);
}
// With a precision: printf's rules for that format.
inline to_chars_result to_chars(char* first, char* last, double value, chars_format fmt, int precision) {
  return ll::compat::toChars(first, last, value, fmt, false, precision, true);
}
inline to_chars_result to_chars(char* first, char* last, float value, chars_format fmt, int precision) {
  return ll::compat::toChars(first, last, value, fmt, false, precision, true);
}
// Both overloads default to general format and share fromChars.
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format fmt = chars_format::general) {
  return ll::compat::fromChars(first, last, value, fmt);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value,
                                    chars_format fmt = chars_format::general) {
  return ll::compat::fromChars(first, last, value, fmt);
}

}  // namespace std

#endif
