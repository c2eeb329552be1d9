// Small parsing helpers shared by the package readers.
#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace ll::xlsx_util {

inline std::string_view trimView(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// A finite number written in XML attribute form ("12", "-0.5", "1e3"); none otherwise.
inline std::optional<double> toNumber(std::string_view s) {
  s = trimView(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double d = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

// An integer in int range (a number with a fraction is truncated); none otherwise.
inline std::optional<int> toInt(std::string_view s) {
  auto d = toNumber(s);
  if (!d || *d < -2147483648.0 || *d > 2147483647.0) return std::nullopt;
  return static_cast<int>(*d);
}

inline bool isOneOrTrue(std::string_view s) { return s == "1" || s == "true"; }
// An xsd:boolean that says false ("0" or "false"); LibreOffice writes the word form.
inline bool isZeroOrFalse(std::string_view s) { return s == "0" || s == "false"; }

}  // namespace ll::xlsx_util
