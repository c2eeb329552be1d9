// The number-format language subset: sections, literals, "_" and "*",
// digit patterns with grouping and rounding, percent, a simple scientific
// form, and dates and times.
#include "engine/format/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "engine/format/date_serial.h"

namespace ll {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool istartsWith(std::string_view s, size_t at, std::string_view prefix) {
  return s.size() >= at + prefix.size() && iequals(s.substr(at, prefix.size()), prefix);
}

std::string trimAscii(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

// Length of the UTF-8 character that starts at s[i].
size_t utf8Len(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  return std::min(n, s.size() - i);
}

// Colour codes and "[$...]" currency/locale blocks never reach the display.
std::string stripColorsAndLocales(const std::string& s) {
  static const char* kColors[] = {"[red]", "[black]", "[blue]", "[green]",
                                  "[white]", "[magenta]", "[yellow]", "[cyan]"};
  std::string out;
  out.reserve(s.size());
  bool inQuote = false;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '"') {
      inQuote = !inQuote;
      out += c;
      ++i;
      continue;
    }
    if (!inQuote && c == '\\' && i + 1 < s.size()) {
      const size_t n = utf8Len(s, i + 1);
      out.append(s, i, 1 + n);
      i += 1 + n;
      continue;
    }
    if (!inQuote && c == '[') {
      if (i + 1 < s.size() && s[i + 1] == '$') {
        const size_t close = s.find(']', i);
        if (close == std::string::npos) break;
        i = close + 1;
        continue;
      }
      bool removed = false;
      for (const char* col : kColors) {
        if (istartsWith(s, i, col)) {
          i += std::char_traits<char>::length(col);
          removed = true;
          break;
        }
      }
      if (removed) continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::string padLeft(std::string s, size_t width, char fill = '0') {
  if (s.size() < width) s.insert(0, width - s.size(), fill);
  return s;
}

std::string groupThousands(const std::string& digits) {
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// ---- number sections ----

// A section after literals were set aside: each token is one character of
// the code, or a literal that nothing may reinterpret.
struct Tok {
  bool literal;
  std::string text;
};

std::vector<Tok> tokenize(const std::string& s) {
  std::vector<Tok> toks;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '"') {
      const size_t close = s.find('"', i + 1);
      const size_t end = close == std::string::npos ? s.size() : close;
      toks.push_back({true, s.substr(i + 1, end - i - 1)});
      i = close == std::string::npos ? s.size() : close + 1;
    } else if (c == '\\') {
      if (i + 1 < s.size()) {
        const size_t n = utf8Len(s, i + 1);
        toks.push_back({true, s.substr(i + 1, n)});
        i += 1 + n;
      } else {
        ++i;  // a lone trailing backslash escapes nothing
      }
    } else {
      const size_t n = utf8Len(s, i);
      toks.push_back({false, s.substr(i, n)});
      i += n;
    }
  }
  // "_x" is a space as wide as x; the width is not modelled.
  std::vector<Tok> spaced;
  for (size_t i = 0; i < toks.size(); ++i) {
    if (!toks[i].literal && toks[i].text == "_") {
      spaced.push_back({false, " "});
      ++i;  // the character that follows goes with it
      continue;
    }
    spaced.push_back(std::move(toks[i]));
  }
  // "*x" repeats x to fill the cell; shown once, as a literal.
  std::vector<Tok> out;
  for (size_t i = 0; i < spaced.size(); ++i) {
    if (!spaced[i].literal && spaced[i].text == "*") {
      if (i + 1 < spaced.size()) {
        out.push_back({true, spaced[i + 1].text});
        ++i;
      }
      continue;
    }
    out.push_back(std::move(spaced[i]));
  }
  return out;
}

bool isPatternChar(const Tok& t) {
  return !t.literal && t.text.size() == 1 &&
         (t.text[0] == '#' || t.text[0] == '0' || t.text[0] == '?' || t.text[0] == ',');
}
bool isChar(const Tok& t, char c) { return !t.literal && t.text.size() == 1 && t.text[0] == c; }

std::string joinTokens(const std::vector<Tok>& toks, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to; ++i) s += toks[i].text;
  return s;
}

bool containsParenGroup(const std::string& s) {
  const size_t open = s.find('(');
  return open != std::string::npos && s.find(')', open + 1) != std::string::npos;
}

// Digits of floor(x) for a non-negative x of any magnitude.
std::string integerDigits(double x) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", std::floor(x));
  return buf;
}

struct Rendered {
  std::string intDigits;
  std::string decDigits;
};

// Steps 7 to 10 of the digit-pattern rules on a magnitude.
Rendered renderDigits(double mag, const std::string& intPart, const std::string& decPart, bool grouping) {
  int f = 0, p = 0, m = 0;
  for (char c : decPart) {
    if (c == '0' || c == '#') ++f;
    if (c == '0') ++p;
  }
  for (char c : intPart)
    if (c == '0') ++m;
  const double scale = std::pow(10.0, f);
  double r = std::floor(mag * scale + std::ldexp(1.0, -52) + 0.5) / scale;
  if (!std::isfinite(r)) r = mag;  // too large to scale: nothing after the point matters
  const double ip = std::floor(r + 1e-12);
  Rendered out;
  out.intDigits = integerDigits(ip);
  if (f > 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", f, r - ip + 1);
    const char* dot = std::strchr(buf, '.');
    out.decDigits = dot ? std::string(dot + 1) : std::string();
    if (out.decDigits.size() > static_cast<size_t>(f)) out.decDigits.resize(f);
  }
  if (p < f) {
    while (!out.decDigits.empty() && out.decDigits.back() == '0') out.decDigits.pop_back();
    while (out.decDigits.size() < static_cast<size_t>(p)) out.decDigits += '0';
  }
  if (out.intDigits == "0" && m == 0) {
    // A zero integer part still shows as "0".
  } else {
    out.intDigits = padLeft(out.intDigits, static_cast<size_t>(m));
  }
  if (grouping) out.intDigits = groupThousands(out.intDigits);
  return out;
}

std::string restore(const std::vector<Tok>& toks) { return joinTokens(toks, 0, toks.size()); }

std::string formatNumberSection(double v, const std::string& rawSection) {
  const std::string section = stripColorsAndLocales(rawSection);
  if (section == "@") return formatGeneral(v);
  std::vector<Tok> toks = tokenize(section);

  // The digit pattern: a run of # 0 ? , optionally followed by "." and a
  // further run. A pattern may also start at its point (".00").
  size_t start = toks.size();
  for (size_t i = 0; i < toks.size(); ++i) {
    if (isPatternChar(toks[i])) {
      start = i;
      break;
    }
    if (isChar(toks[i], '.') && i + 1 < toks.size() && isPatternChar(toks[i + 1])) {
      start = i;
      break;
    }
  }
  if (start == toks.size()) {
    // No digit pattern: the word General (as in "[Red]General" or
    // "General;-General") still stands for the number itself.
    for (size_t i = 0; i + 7 <= toks.size(); ++i) {
      std::string word;
      bool plain = true;
      for (size_t k = i; k < i + 7; ++k) {
        if (toks[k].literal) plain = false;
        word += toks[k].text;
      }
      if (plain && iequals(word, "general")) {
        std::string text = joinTokens(toks, 0, i) + formatGeneral(std::fabs(v)) + joinTokens(toks, i + 7, toks.size());
        if (v < 0 && !containsParenGroup(text) && text.find('-') == std::string::npos) text = "-" + text;
        return text;
      }
    }
    std::string text = restore(toks);
    return text.empty() ? formatGeneral(v) : text;
  }
  size_t end = start;
  while (end < toks.size() && isPatternChar(toks[end])) ++end;
  bool hasPoint = false;
  size_t pointAt = end;
  if (end < toks.size() && isChar(toks[end], '.')) {
    hasPoint = true;
    pointAt = end;
    ++end;
    while (end < toks.size() && isPatternChar(toks[end])) ++end;
  }
  std::string intPart, decPart;
  bool grouping = false;
  for (size_t i = start; i < end; ++i) {
    if (toks[i].text == ",") grouping = true;
    if (i < pointAt && toks[i].text != ",") intPart += toks[i].text;
    if (i > pointAt) decPart += toks[i].text;
  }

  // Scientific: "E+" or "E-" and a run of 0/# right after the pattern.
  size_t expEnd = end;
  int expZeros = 0;
  bool expPlus = false;
  if (end + 1 < toks.size() && (isChar(toks[end], 'E') || isChar(toks[end], 'e')) &&
      (isChar(toks[end + 1], '+') || isChar(toks[end + 1], '-'))) {
    size_t k = end + 2;
    while (k < toks.size() && (isChar(toks[k], '0') || isChar(toks[k], '#'))) {
      if (toks[k].text == "0") ++expZeros;
      ++k;
    }
    if (k > end + 2) {
      expPlus = isChar(toks[end + 1], '+');
      expEnd = k;
    }
  }

  double mag = std::fabs(v);
  std::string number;
  if (expEnd > end) {
    int f = 0;
    for (char c : decPart)
      if (c == '0' || c == '#') ++f;
    int e = mag == 0 ? 0 : static_cast<int>(std::floor(std::log10(mag)));
    double mant = mag == 0 ? 0 : mag / std::pow(10.0, e);
    const double scale = std::pow(10.0, f);
    if (std::floor(mant * scale + 0.5) / scale >= 10) {
      ++e;
      mant /= 10;
    }
    Rendered rd = renderDigits(mant, intPart, decPart, false);
    number = rd.intDigits;
    if (hasPoint && !rd.decDigits.empty()) number += "." + rd.decDigits;
    number += toks[end].text;
    number += e < 0 ? "-" : (expPlus ? "+" : "");
    number += padLeft(std::to_string(std::abs(e)), static_cast<size_t>(expZeros));
  } else {
    Rendered rd = renderDigits(mag, intPart, decPart, grouping);
    number = rd.intDigits;
    if (hasPoint && !rd.decDigits.empty()) number += "." + rd.decDigits;
  }
  std::string text = joinTokens(toks, 0, start) + number + joinTokens(toks, expEnd, toks.size());
  if (v < 0 && !containsParenGroup(text) && text.find('-') == std::string::npos) text = "-" + text;
  return text;
}

// ---- date/time sections ----

const char* kMonthAbbr[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Counts characters, not bytes: "h\"时\"mm" has its "h" within four.
bool inMinutePosition(const std::string& s, size_t runStart) {
  auto isCont = [&](size_t i) { return (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
  size_t i = runStart;
  for (int n = 0; n < 4 && i > 0; ++n) {
    do {
      --i;
    } while (i > 0 && isCont(i));
    if (lower(s[i]) == 'h') return true;
  }
  i = runStart;
  for (int n = 0; n < 4 && i < s.size(); ++n) {
    i += utf8Len(s, i);
    if (i < s.size() && lower(s[i]) == 's') return true;
  }
  return false;
}

std::string twoDigits(int64_t n) { return padLeft(std::to_string(n), 2); }

std::string formatDateSection(double v, const std::string& rawSection) {
  const auto parts = dateFromSerial(v);
  if (!parts) return formatGeneral(v);  // no calendar date that far out
  const DateParts& d = *parts;
  const std::string s = stripColorsAndLocales(rawSection);
  bool twelveHour = false;
  for (size_t i = 0; i + 5 <= s.size(); ++i)
    if (istartsWith(s, i, "am/pm")) twelveHour = true;
  auto runOf = [&](size_t i, char letter) {
    size_t j = i;
    while (j < s.size() && lower(s[j]) == letter) ++j;
    return j - i;
  };
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    const char lc = lower(c);
    if (c == '"') {
      const size_t close = s.find('"', i + 1);
      const size_t end = close == std::string::npos ? s.size() : close;
      out.append(s, i + 1, end - i - 1);
      i = close == std::string::npos ? s.size() : close + 1;
      continue;
    }
    if (c == '\\') {
      if (i + 1 < s.size()) {
        const size_t n = utf8Len(s, i + 1);
        out.append(s, i + 1, n);
        i += 1 + n;
      } else {
        ++i;
      }
      continue;
    }
    if (istartsWith(s, i, "am/pm")) {
      out += d.hour < 12 ? "AM" : "PM";
      i += 5;
      continue;
    }
    if (istartsWith(s, i, "a/p")) {
      out += d.hour < 12 ? "AM" : "PM";
      i += 3;
      continue;
    }
    if (lc == 'y') {
      const size_t n = runOf(i, 'y');
      if (n == 1) {
        out += c;
      } else if (n == 2) {
        out += twoDigits(((d.year % 100) + 100) % 100);
      } else {
        out += std::to_string(d.year);
      }
      i += n;
      continue;
    }
    if (lc == 'm') {
      const size_t n = runOf(i, 'm');
      if (inMinutePosition(s, i)) {
        bool allLower = true;
        for (size_t k = i; k < i + n; ++k)
          if (s[k] != 'm') allLower = false;
        if (allLower && n <= 2)
          out += n == 1 ? std::to_string(d.minute) : twoDigits(d.minute);
        else
          out.append(s, i, n);
      } else if (n == 1) {
        out += std::to_string(d.month);
      } else if (n == 2) {
        out += twoDigits(d.month);
      } else {
        out += kMonthAbbr[d.month - 1];
      }
      i += n;
      continue;
    }
    if (lc == 'd') {
      const size_t n = runOf(i, 'd');
      out += n == 1 ? std::to_string(d.day) : twoDigits(d.day);
      i += n;
      continue;
    }
    if (lc == 'h') {
      const size_t n = runOf(i, 'h');
      int h = d.hour;
      if (twelveHour) {
        h %= 12;
        if (h == 0) h = 12;
      }
      out += n == 1 ? std::to_string(h) : twoDigits(h);
      i += n;
      continue;
    }
    if (lc == 's') {
      const size_t n = runOf(i, 's');
      out += n == 1 ? std::to_string(d.second) : twoDigits(d.second);
      i += n;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::string nonFiniteText(double x) {
  if (std::isnan(x)) return "NaN";
  return x < 0 ? "-Infinity" : "Infinity";
}

}  // namespace

std::vector<std::string> splitFormatSections(const std::string& code) {
  std::vector<std::string> sections;
  std::string cur;
  bool inQuote = false;
  int depth = 0;
  for (char c : code) {
    if (c == '"' && depth == 0) inQuote = !inQuote;
    if (!inQuote) {
      if (c == '[') ++depth;
      if (c == ']' && depth > 0) --depth;
    }
    if (c == ';' && !inQuote && depth == 0) {
      sections.push_back(std::move(cur));
      cur.clear();
      continue;
    }
    cur += c;
  }
  sections.push_back(std::move(cur));
  return sections;
}

bool isDateTimeSection(const std::string& section) {
  bool inQuote = false;
  int depth = 0;
  for (char c : section) {
    if (c == '"' && depth == 0) {
      inQuote = !inQuote;
      continue;
    }
    if (inQuote) continue;
    if (c == '[') {
      ++depth;
      continue;
    }
    if (c == ']') {
      if (depth > 0) --depth;
      continue;
    }
    if (depth > 0) continue;
    const char lc = lower(c);
    if (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 's') return true;
  }
  return false;
}

std::string formatGeneral(double x) {
  if (!std::isfinite(x)) return nonFiniteText(x);
  if (x == 0) return "0";
  const double a = std::fabs(x);
  char buf[64];
  if (a < 1e11 && x == std::floor(x)) {
    std::snprintf(buf, sizeof buf, "%.0f", x);
    return buf;
  }
  if (a < 1e-6 || a >= 1e11) {
    std::snprintf(buf, sizeof buf, "%.2E", x);
    // C prints at least two exponent digits; the display drops leading zeros.
    std::string s = buf;
    const size_t e = s.find('E');
    size_t digits = e + 2;
    while (digits + 1 < s.size() && s[digits] == '0') s.erase(digits, 1);
    return s;
  }
  if (a >= 1e10) {
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return std::string(buf, res.ptr);
  }
  // Ten significant digits in fixed notation.
  const int mag = static_cast<int>(std::floor(std::log10(a)));
  const int decimals = std::max(0, 9 - mag);
  std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string formatValue(const Value& v, const std::string& code) {
  switch (v.type()) {
    case ValueType::Empty: return "";
    case ValueType::Error: return v.errorCode();
    case ValueType::Boolean: return v.boolean() ? "TRUE" : "FALSE";
    case ValueType::Text: return v.str();
    case ValueType::Number: break;
  }
  const double x = v.num();
  if (!std::isfinite(x)) return nonFiniteText(x);
  if (code.empty()) return formatGeneral(x);
  const std::vector<std::string> sections = splitFormatSections(code);
  size_t pick = 0;
  if (sections.size() > 1) {
    if (x < 0)
      pick = 1;
    else if (x == 0 && sections.size() > 2)
      pick = 2;
  }
  const std::string& section = sections[pick];
  if (iequals(trimAscii(section), "general")) return formatGeneral(x);
  if (section.find('%') != std::string::npos) {
    std::string noPercent;
    for (char c : section)
      if (c != '%') noPercent += c;
    return formatNumberSection(x * 100, noPercent) + "%";
  }
  if (isDateTimeSection(section)) return formatDateSection(x, section);
  return formatNumberSection(x, section);
}

namespace {
const std::map<int, std::string>& builtinTable() {
  static const std::map<int, std::string> t = {
      {0, "General"},
      {1, "0"},
      {2, "0.00"},
      {3, "#,##0"},
      {4, "#,##0.00"},
      {5, "\"$\"#,##0_);\\(\"$\"#,##0\\)"},
      {6, "\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)"},
      {7, "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)"},
      {8, "\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)"},
      {9, "0%"},
      {10, "0.00%"},
      {11, "0.00E+00"},
      {14, "m/d/yy"},
      {15, "d-mmm-yy"},
      {16, "d-mmm"},
      {17, "mmm-yy"},
      {18, "h:mm AM/PM"},
      {19, "h:mm:ss AM/PM"},
      {20, "h:mm"},
      {21, "h:mm:ss"},
      {22, "m/d/yy h:mm"},
      {37, "#,##0_);(#,##0)"},
      {38, "#,##0_);[Red](#,##0)"},
      {39, "#,##0.00_);(#,##0.00)"},
      {40, "#,##0.00_);[Red](#,##0.00)"},
      {45, "mm:ss"},
      {47, "mm:ss.0"},
  };
  return t;
}
}  // namespace

std::string builtinFormatCode(int id) {
  const auto& t = builtinTable();
  auto it = t.find(id);
  return it == t.end() ? "General" : it->second;
}

bool isBuiltinFormatId(int id) { return builtinTable().count(id) > 0; }

NumberFormatChoice stepDecimals(const std::string& code, int direction) {
  if (code.empty() || iequals(code, "general") || code == "@")
    return direction > 0 ? NumberFormatChoice{"0.0", kCustomNumFmtId} : NumberFormatChoice{"0", 1};
  size_t start = std::string::npos;
  for (size_t i = 0; i < code.size(); ++i)
    if (code[i] == '#' || code[i] == '0') {
      start = i;
      break;
    }
  if (start == std::string::npos) return {code, kCustomNumFmtId};
  size_t end = start;
  while (end < code.size() && (code[end] == '#' || code[end] == '0' || code[end] == ',')) ++end;
  const std::string intRun = code.substr(start, end - start);
  std::string decimals;
  size_t groupEnd = end;
  if (end < code.size() && code[end] == '.') {
    size_t k = end + 1;
    while (k < code.size() && (code[k] == '#' || code[k] == '0')) ++k;
    decimals = code.substr(end + 1, k - end - 1);
    groupEnd = k;
  }
  if (direction > 0)
    decimals += '0';
  else if (!decimals.empty())
    decimals.pop_back();
  std::string group = intRun;
  if (!decimals.empty()) group += "." + decimals;
  std::string out = code;
  out.replace(start, groupEnd - start, group);
  return {out, kCustomNumFmtId};
}

const std::vector<NumberFormatPreset>& numberFormatPresets() {
  static const std::vector<NumberFormatPreset> presets = {
      {"general", "General", "General", 0},
      {"number", "Number", "#,##0.00", 4},
      {"currency", "Currency", "\"$\"#,##0.00", kCustomNumFmtId},
      {"comma", "Comma", "#,##0.00", 4},
      {"percent", "Percent", "0%", 9},
      {"date", "Date", "m/d/yy", 14},
      {"text", "Text", "@", 49},
  };
  return presets;
}

}  // namespace ll
