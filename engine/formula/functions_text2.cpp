// Text functions beyond the first set, TEXT through the number-format engine.
#include <algorithm>
#include <cmath>

#include "engine/format/number_format.h"
#include "engine/formula/collation.h"
#include "engine/formula/functions_impl.h"
#include "engine/formula/unicode.h"

namespace ll::fn {

namespace {

// Reads argument i as text and widens it to UTF-16, so MID, REPLACE, CODE and UNICODE count and
// index by UTF-16 code units, as LEN, LEFT and FIND do.
std::u16string u16(const FunctionArgs& args, size_t i, EvalContext& ctx) { return toUtf16(textArg(args, i, ctx)); }
Value txt(const std::u16string& s) { return Value::text(toUtf8(s)); }

// Start and length are truncated toward zero, a start past the last unit gives empty text, and the
// length is capped at 1e9 before the cast. Example: MID("abcdef",2.7,3.9) takes start 2 and count
// 3, giving "bcd".
Value MID(const FunctionArgs& args, EvalContext& ctx) {
  std::u16string s = u16(args, 0, ctx);
  double start = std::trunc(numArg(args, 1, ctx)), n = std::trunc(numArg(args, 2, ctx));
  if (start < 1 || n < 0) throw FormulaError(errc::VALUE);
  if (start > static_cast<double>(s.size())) return Value::text("");
  return txt(s.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(std::min(n, 1e9))));
}

Value CONCATENATE(const FunctionArgs& args, EvalContext& ctx) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) out += textArg(args, i, ctx);
  return Value::text(out);
}

// Appends, with no separator, every value that forEachArgValue yields from each argument, in visit
// order; CONCATENATE instead reads each argument once through textArg.
Value CONCAT(const FunctionArgs& args, EvalContext& ctx) {
  std::string out;
  for (const auto& a : args)
    forEachArgValue(*a, ctx, [&](const Value& v) { out += toText(v); });
  return Value::text(out);
}

// The separator is added only before a kept value after the first, so skipped empty texts leave no
// doubled separators; skipping defaults to TRUE. Example: TEXTJOIN("-",TRUE,"a","","b") gives
// "a-b", and with FALSE it gives "a--b".
Value TEXTJOIN(const FunctionArgs& args, EvalContext& ctx) {
  std::string sep = textArg(args, 0, ctx);
  bool skipEmpty = boolArgOr(args, 1, ctx, true);
  std::string out;
  bool first = true;
  for (size_t i = 2; i < args.size(); ++i)
    forEachArgValue(*args[i], ctx, [&](const Value& v) {
      std::string t = toText(v);
      if (skipEmpty && t.empty()) return;
      if (!first) out += sep;
      out += t;
      first = false;
    });
  return Value::text(out);
}

// A space is skipped when out is empty or already ends in one, which drops leading spaces and
// collapses runs; the loop then removes the one trailing space that may remain. Only ASCII spaces
// are touched. Example: "  a   b " becomes "a b".
Value TRIM(const FunctionArgs& args, EvalContext& ctx) {
  std::string s = textArg(args, 0, ctx), out;
  for (char c : s) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return Value::text(out);
}

// Drops bytes below 32; every byte of a multi-byte UTF-8 sequence is 128 or more, so such
// characters pass through whole.
Value CLEAN(const FunctionArgs& args, EvalContext& ctx) {
  std::string s = textArg(args, 0, ctx), out;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 32) out.push_back(c);
  return Value::text(out);
}

// Subtracts 32 from the matching code units and leaves all others as they are. Example: "straße"
// becomes "STRAßE", since ß (0xDF) lies below 0xE0.
Value UPPER(const FunctionArgs& args, EvalContext& ctx) {
  std::u16string s = u16(args, 0, ctx);
  std::string low = textArg(args, 0, ctx);
  // Upper case through the lower-casing table's inverse is not available; ASCII and Latin-1.
  for (char16_t& c : s)
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c = static_cast<char16_t>(c - 32);
  (void)low;
  return txt(s);
}

Value LOWER(const FunctionArgs& args, EvalContext& ctx) { return Value::text(lowerText(textArg(args, 0, ctx))); }

// The text is lower-cased first; a letter is then raised only when the character before it was not
// a letter. Any unit from 0xC0 up counts as a letter, surrogate halves included. Example: "hELLO
// wORLD" gives "Hello World", and "2nd" gives "2Nd".
Value PROPER(const FunctionArgs& args, EvalContext& ctx) {
  std::u16string s = toUtf16(lowerText(textArg(args, 0, ctx)));
  bool start = true;
  for (char16_t& c : s) {
    bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0xC0;
    if (letter && start && ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)))
      c = static_cast<char16_t>(c - 32);
    start = !letter;
  }
  return txt(s);
}

// An absent instance leaves which at 0, meaning every match is replaced. Matching is byte-wise and
// case-sensitive, and the search resumes after each match, so matches never overlap. Example:
// SUBSTITUTE("aaa","aa","b") gives "ba", and SUBSTITUTE("a-b-c","-","+",2) gives "a-b+c".
Value SUBSTITUTE(const FunctionArgs& args, EvalContext& ctx) {
  std::string s = textArg(args, 0, ctx), from = textArg(args, 1, ctx), to = textArg(args, 2, ctx);
  if (from.empty()) return Value::text(s);
  double which = given(args, 3) ? std::trunc(numArg(args, 3, ctx)) : 0;
  if (given(args, 3) && which < 1) throw FormulaError(errc::VALUE);
  std::string out;
  size_t pos = 0;
  int k = 0;
  for (;;) {
    size_t at = s.find(from, pos);
    if (at == std::string::npos) break;
    ++k;
    out += s.substr(pos, at - pos);
    out += (which == 0 || k == which) ? to : from;
    pos = at + from.size();
  }
  out += s.substr(pos);
  return Value::text(out);
}

// A start past the end clamps to the end, so the new text is appended, and the count is clamped to
// the units that remain. Example: REPLACE("abcdef",3,2,"X") keeps "ab", adds "X" and resumes at
// index 4, giving "abXef".
Value REPLACE(const FunctionArgs& args, EvalContext& ctx) {
  std::u16string s = u16(args, 0, ctx);
  double start = std::trunc(numArg(args, 1, ctx)), n = std::trunc(numArg(args, 2, ctx));
  std::u16string with = u16(args, 3, ctx);
  if (start < 1 || n < 0) throw FormulaError(errc::VALUE);
  size_t a = std::min(s.size(), static_cast<size_t>(start) - 1);
  size_t len = std::min(s.size() - a, static_cast<size_t>(n));
  return txt(s.substr(0, a) + with + s.substr(a + len));
}

// The result's UTF-8 byte length, count times the text's bytes, may not exceed 32767, and this is
// checked before any building. Example: REPT("ab",2.9) gives "abab".
Value REPT(const FunctionArgs& args, EvalContext& ctx) {
  std::string s = textArg(args, 0, ctx);
  double n = std::trunc(numArg(args, 1, ctx));
  if (n < 0 || n * static_cast<double>(s.size()) > 32767) throw FormulaError(errc::VALUE);
  std::string out;
  for (int i = 0; i < static_cast<int>(n); ++i) out += s;
  return Value::text(out);
}

Value EXACT(const FunctionArgs& args, EvalContext& ctx) {
  return Value::boolean(textArg(args, 0, ctx) == textArg(args, 1, ctx));
}

// Codes 128 to 159 are read from cp1252 at index c-128; every other code becomes the UTF-16 unit
// of the same value. Example: CHAR(65.9) gives "A".
Value CHAR(const FunctionArgs& args, EvalContext& ctx) {
  double n = std::trunc(numArg(args, 0, ctx));
  if (n < 1 || n > 255) throw FormulaError(errc::VALUE);
  // Windows-1252 for the upper half, as Excel on Windows answers.
  static const char16_t cp1252[32] = {0x20AC, 0x81, 0x201A, 0x192, 0x201E, 0x2026, 0x2020, 0x2021, 0x2C6, 0x2030, 0x160,
                                      0x2039, 0x152, 0x8D, 0x17D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                      0x2013, 0x2014, 0x2DC, 0x2122, 0x161, 0x203A, 0x153, 0x9D, 0x17E, 0x178};
  int c = static_cast<int>(n);
  char16_t ch = c >= 128 && c < 160 ? cp1252[c - 128] : static_cast<char16_t>(c);
  return txt(std::u16string(1, ch));
}

// Returns the first UTF-16 unit as it is, so text that starts with an emoji gives its high
// surrogate, whereas UNICODE gives the whole code point.
Value CODE(const FunctionArgs& args, EvalContext& ctx) {
  std::u16string s = u16(args, 0, ctx);
  if (s.empty()) throw FormulaError(errc::VALUE);
  return Value::number(s[0]);
}

// From 0x10000 up, 0x10000 is subtracted, the top 10 bits are added to 0xD800 and the low 10 bits
// to 0xDC00. Example: 0x1F600 leaves 0xF600, giving 0xD83D then 0xDE00.
Value UNICHAR(const FunctionArgs& args, EvalContext& ctx) {
  double n = std::trunc(numArg(args, 0, ctx));
  if (n < 1 || n > 0x10FFFF) throw FormulaError(errc::VALUE);
  std::u16string s;
  uint32_t cp = static_cast<uint32_t>(n);
  if (cp >= 0x10000) {
    cp -= 0x10000;
    s.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    s.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    s.push_back(static_cast<char16_t>(cp));
  }
  return txt(s);
}

Value UNICODE(const FunctionArgs& args, EvalContext& ctx) {
  std::u16string s = u16(args, 0, ctx);
  if (s.empty()) throw FormulaError(errc::VALUE);
  if (s[0] >= 0xD800 && s[0] < 0xDC00 && s.size() > 1) return Value::number(0x10000 + ((s[0] - 0xD800) << 10) + (s[1] - 0xDC00));
  return Value::number(s[0]);
}

// A text that parses as a number is formatted as that number, other text is passed on as text, and
// an empty value counts as 0. The workbook's date1904 flag is handed to the formatter.
Value TEXT(const FunctionArgs& args, EvalContext& ctx) {
  Value v = argValue(args, 0, ctx);
  if (v.isError()) throw v.asError();
  std::string code = textArg(args, 1, ctx);
  if (v.isText()) {
    double d = 0;
    if (parseNumericText(v.str(), &d)) v = Value::number(d);
  }
  if (v.isEmpty()) v = Value::number(0);
  return Value::text(formatTextFunction(v, code, ctx.workbook.date1904));
}

// Tries parseNumericText first, then an h:m or h:m:s reading taken as a fraction of a day.
// Example: "6:30" reads h=6 and m=30, while sec stays 0, giving 23400/86400, about 0.2708.
Value VALUE(const FunctionArgs& args, EvalContext& ctx) {
  Value v = argValue(args, 0, ctx);
  if (v.isError()) throw v.asError();
  if (v.isNumber()) return v;
  if (v.isEmpty()) return Value::number(0);
  std::string s = toText(v);
  double d = 0;
  if (parseNumericText(s, &d)) return num(d);
  // Times and dates written as text.
  int h = 0, m = 0, sec = 0;
  char tail[8] = {0};
  if (std::sscanf(s.c_str(), "%d:%d:%d", &h, &m, &sec) >= 2 && h >= 0 && m >= 0) return num((h * 3600 + m * 60 + sec) / 86400.0);
  (void)tail;
  throw FormulaError(errc::VALUE, "Not a number: " + s);
}

// Spaces and the group character are dropped, the decimal character becomes '.', and each '%'
// divides by 100. Example: NUMBERVALUE("1.234,5%",",",".") builds "1234.5" and gives 12.345.
Value NUMBERVALUE(const FunctionArgs& args, EvalContext& ctx) {
  std::string s = textArg(args, 0, ctx);
  std::string dec = given(args, 1) ? textArg(args, 1, ctx) : ".";
  std::string grp = given(args, 2) ? textArg(args, 2, ctx) : ",";
  std::string out;
  double pct = 1;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == ' ') continue;
    if (!grp.empty() && c == grp[0]) continue;
    if (!dec.empty() && c == dec[0]) out.push_back('.');
    else if (c == '%') pct /= 100;
    else out.push_back(c);
  }
  if (out.empty()) return Value::number(0);
  double d = 0;
  if (!parseNumericText(out, &d)) throw FormulaError(errc::VALUE);
  return num(d * pct);
}

// Prints the absolute value, with negative decimals treated as 0, so the caller must add the sign.
// Commas are inserted every three digits, counting back from the point. Example: 1234567.891 with
// 2 decimals gives "1,234,567.89".
std::string withCommas(double x, int decimals, bool commas) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", std::max(0, decimals), std::fabs(x));
  std::string s(buf), intPart = s, frac;
  size_t dot = s.find('.');
  if (dot != std::string::npos) {
    intPart = s.substr(0, dot);
    frac = s.substr(dot);
  }
  if (commas)
    for (int i = static_cast<int>(intPart.size()) - 3; i > 0; i -= 3) intPart.insert(static_cast<size_t>(i), ",");
  return intPart + frac;
}

// The scaled value is snapped to six decimals when it lies within a relative 1e-9 of that, and
// only then rounded half away from zero. Example: 2.675 scaled by 100 is 267.49999…, which snaps
// to 267.5 and rounds to 268, giving 2.68.
double roundHalfAway(double x, int d) {
  double p = std::pow(10.0, d);
  double y = x * p;
  double s = std::nearbyint(y * 1e6) / 1e6;
  if (std::fabs(s - y) < 1e-9 * std::max(1.0, std::fabs(y))) y = s;
  return std::copysign(std::floor(std::fabs(y) + 0.5), y) / p;
}

// Decimals default to 2, and a negative result goes in parentheses. Example: DOLLAR(-1234.567)
// gives "($1,234.57)".
Value DOLLAR(const FunctionArgs& args, EvalContext& ctx) {
  double x = numArg(args, 0, ctx);
  int d = static_cast<int>(std::trunc(numArgOr(args, 1, ctx, 2)));
  double r = roundHalfAway(x, d);
  std::string body = "$" + withCommas(r, d, true);
  return Value::text(r < 0 ? "(" + body + ")" : body);
}

// Uses the same rounding as DOLLAR but a leading minus, and a TRUE third argument turns the commas
// off. Example: FIXED(1234.5,-2) rounds to 1200 and prints "1,200".
Value FIXED(const FunctionArgs& args, EvalContext& ctx) {
  double x = numArg(args, 0, ctx);
  int d = static_cast<int>(std::trunc(numArgOr(args, 1, ctx, 2)));
  bool noCommas = boolArgOr(args, 2, ctx, false);
  double r = roundHalfAway(x, d);
  std::string body = withCommas(r, d, !noCommas);
  return Value::text(r < 0 ? "-" + body : body);
}

}  // namespace

void addTextFunctions(FunctionTable& t) {
  t.insert({{"MID", MID}, {"CONCATENATE", CONCATENATE}, {"CONCAT", CONCAT}, {"TEXTJOIN", TEXTJOIN},
            {"TRIM", TRIM}, {"CLEAN", CLEAN}, {"UPPER", UPPER}, {"LOWER", LOWER}, {"PROPER", PROPER},
            {"SUBSTITUTE", SUBSTITUTE}, {"REPLACE", REPLACE}, {"REPT", REPT}, {"EXACT", EXACT},
            {"CHAR", CHAR}, {"CODE", CODE}, {"UNICHAR", UNICHAR}, {"UNICODE", UNICODE}, {"TEXT", TEXT},
            {"VALUE", VALUE}, {"NUMBERVALUE", NUMBERVALUE}, {"DOLLAR", DOLLAR}, {"FIXED", FIXED}});
}

}  // namespace ll::fn
